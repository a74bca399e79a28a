#!/usr/bin/env python3
"""Draws the avatar into camera frames: OpenCV capture -> qx_avatar -> window or video file.

    PYTHONPATH=build/python python3 python/examples/webcam_avatar.py            # camera 0, window
    PYTHONPATH=build/python python3 python/examples/webcam_avatar.py \\
        --input in.mp4 --output out.mp4                                         # file to file

In the window: h puts the hat on, g the glasses, q or Esc ends. Needs
python3-opencv. OpenCV's frames are BGR; the renderer composites RGB, so each
frame is converted into a frame record made by new_frame (rendered without
a copy) and back.
"""

import argparse
import logging
import os
import sys
import time

try:
    import cv2
except ImportError:
    sys.exit("webcam_avatar: needs OpenCV for Python (Debian: apt-get install python3-opencv)")

import qx_avatar


def default_samples() -> str:
    """The repository's samples beside this script, else an installed tree's."""
    here = os.path.dirname(os.path.abspath(__file__))
    for candidate in (os.path.join(here, "..", "..", "samples"),
                      os.path.join(os.path.dirname(qx_avatar.__file__), "..", "..", "..", "..",
                                   "share", "qx_avatar_rc_entry", "samples")):
        if os.path.isdir(os.path.join(candidate, "model")):
            return os.path.normpath(candidate)
    return "samples"


def parse_args() -> argparse.Namespace:
    samples = default_samples()
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--camera", type=int, default=0, help="camera index (default 0)")
    source.add_argument("--input", help="a video file to read instead of a camera")
    parser.add_argument("--output", help="write the frames to this video file instead of a window")
    parser.add_argument("--frames", type=int, default=0, help="stop after this many frames (0: no limit)")
    parser.add_argument("--model-dir", default=os.path.join(samples, "model"))
    parser.add_argument("--mesh-dir", default=os.path.join(samples, "mesh"))
    parser.add_argument("--pendants", default=os.path.join(samples, "pendants"),
                        help="the folder of pendant folders (hat, glasses)")
    parser.add_argument("--pendant", default="hat", help="the pendant to start with")
    parser.add_argument("--library", help="the entry library (default: the package's own tree)")
    parser.add_argument("-v", "--verbose", action="store_true", help="show the library's INFO records")
    return parser.parse_args()


def main() -> int:
    args = parse_args()
    logging.basicConfig(level=logging.INFO if args.verbose else logging.WARNING,
                        format="%(levelname)s %(name)s: %(message)s")
    if not args.output and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        print("webcam_avatar: no display for a window; give --output FILE", file=sys.stderr)
        return 2
    capture = cv2.VideoCapture(args.input if args.input else args.camera)
    if not capture.isOpened():
        print(f"webcam_avatar: cannot open {args.input or f'camera {args.camera}'}", file=sys.stderr)
        return 2
    ok, bgr = capture.read()
    if not ok:
        print("webcam_avatar: the source gave no frame", file=sys.stderr)
        return 2
    height, width = bgr.shape[:2]
    writer = None
    if args.output:
        fps = capture.get(cv2.CAP_PROP_FPS) or 30.0
        # H.264 ("avc1", in any container OpenCV's FFmpeg back end writes),
        # which every player opens; OpenCV's usual "mp4v" is MPEG-4 Part 2.
        writer = cv2.VideoWriter(args.output, cv2.VideoWriter_fourcc(*"avc1"), fps, (width, height))
        if not writer.isOpened():
            print(f"webcam_avatar: cannot write {args.output}", file=sys.stderr)
            return 2

    rendered, inside = 0, 0.0
    with qx_avatar.Entry(model_dir=args.model_dir, mesh_dir=args.mesh_dir,
                         pendant_dir=os.path.join(args.pendants, args.pendant),
                         custom_param="webcam_avatar", library=args.library) as avatar:
        rgb = avatar.new_frame(height, width, 3)   # the frame record, reused for every frame
        while ok:
            cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB, dst=rgb)
            started = time.perf_counter()
            avatar.render(rgb)
            inside += time.perf_counter() - started
            rendered += 1
            cv2.cvtColor(rgb, cv2.COLOR_RGB2BGR, dst=bgr)
            if writer is not None:
                writer.write(bgr)
            else:
                cv2.imshow("webcam_avatar", bgr)
                key = cv2.waitKey(1) & 0xFF
                if key in (ord("q"), 27):
                    break
                if key in (ord("h"), ord("g")):
                    avatar.update(pendant_dir=os.path.join(args.pendants, "hat" if key == ord("h") else "glasses"))
            if args.frames and rendered >= args.frames:
                break
            ok, bgr = capture.read()
    capture.release()
    if writer is not None:
        writer.release()
    cv2.destroyAllWindows()
    mean_ms = 1000.0 * inside / rendered if rendered else 0.0
    print(f"{rendered} frames of {width}x{height} rendered, {mean_ms:.2f} ms per frame in render()"
          + (f"; written to {args.output}" if args.output else ""))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except qx_avatar.Error as error:   # the library's reason is in the message
        sys.exit(f"webcam_avatar: {error}")
