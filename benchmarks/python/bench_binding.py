#!/usr/bin/env python3
"""What qx_avatar adds per frame, beside bare C calls through the entry library, in one run.

    /usr/bin/python3 benchmarks/python/bench_binding.py [--build build] [--rounds 15]

Google Benchmark measures C++; the binding's cost is Python's, so this
harness times both sides itself: each round runs every case once, in a new
random order (a change in the machine's load falls on all cases alike), and
the table shows the medians over the rounds. The renderer is the recording
double with its recording off and frames left as they are, so a frame costs
what the entry library and the binding add. At 1280x720 RGBA:

  new_frame array     Entry.render(frame) from a Python loop, frame from new_frame
  bare C call         QXAvatarEntryDoProcess in a C loop        (goal: new_frame under 1 us more)
  copy path           Entry.render(array) of a plain NumPy array
  two memcpys + call  the C loop with the two memcpys of the frame the copy path makes
                      (goal: copy path no worse, ratio at most 1)
"""

import argparse
import ctypes
import pathlib
import random
import statistics
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[2]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", type=pathlib.Path, default=REPO / "build")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--size", default="1280x720x4", help="WIDTHxHEIGHTxCHANNELS")
    return parser.parse_args()


def main():
    args = parse_args()
    sys.path[:0] = [str(args.build / "python"), str(args.build / "benchmarks" / "python")]
    import numpy as np
    import qx_avatar
    import _qx_avatar_bench

    width, height, channels = (int(part) for part in args.size.split("x"))
    double_dir = args.build / "tests" / "with_double"
    entry_library = str(double_dir / "libqx_avatar_rc_entry.so")
    double = ctypes.CDLL(str(double_dir / "libQX3DAvatar.so"))
    double.qxd_set_recording(0)
    double.qxd_set_render_marks_frame(0)

    # The binding's entry first: it gives the library its log callback, which
    # then takes the bare entry's records too.
    avatar = qx_avatar.Entry(library=entry_library, model_dir="/m", mesh_dir="/mesh")
    bare = _qx_avatar_bench.BareEntry(entry_library, height, width, channels)
    record_frame = avatar.new_frame(height, width, channels)
    plain = np.zeros((height, width, channels), np.uint8)
    avatar.render(record_frame)  # creates the renderer handle
    avatar.render(plain)         # sizes the copy record

    def python_loop(frame, count):
        render = avatar.render
        start = time.perf_counter()
        for _ in range(count):
            render(frame)
        return (time.perf_counter() - start) / count

    fast, slow = 200_000, 300
    cases = {
        "new_frame array": lambda: python_loop(record_frame, fast),
        "bare C call": lambda: bare.process(fast),
        "copy path": lambda: python_loop(plain, slow),
        "two memcpys + call": lambda: bare.process_with_copies(plain, slow),
        # The same C loop again: how far two runs of one case differ here.
        "two memcpys + call'": lambda: bare.process_with_copies(plain, slow),
    }
    times = {name: [] for name in cases}
    order = list(cases)
    for _ in range(args.rounds):
        random.shuffle(order)
        for name in order:
            times[name].append(cases[name]())
    avatar.close()

    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"qx_avatar binding, {width}x{height}x{channels}, medians of {args.rounds} interleaved rounds")
    for name in cases:
        low, high = min(times[name]), max(times[name])
        print(f"  {name:20s} {median[name] * 1e9:12.1f} ns   (rounds {low * 1e9:.1f} to {high * 1e9:.1f})")

    def paired_ratio(name, baseline):
        return statistics.median(a / b for a, b in zip(times[name], times[baseline]))

    added = median["new_frame array"] - median["bare C call"]
    print(f"new_frame path: {added * 1e9:+.1f} ns per frame beside the bare call; "
          f"goal under 1000 ns: {'met' if added < 1e-6 else 'NOT met'}")
    memcpys = median["two memcpys + call"] - median["bare C call"]
    copy_added = median["copy path"] - median["bare C call"]
    ratio = paired_ratio("copy path", "two memcpys + call")
    noise = paired_ratio("two memcpys + call'", "two memcpys + call")
    tolerance = max(0.02, 2 * abs(noise - 1))
    print(f"copy path: {copy_added * 1e6:+.1f} us beside the bare call, two memcpys {memcpys * 1e6:.1f} us; "
          f"copy path / (two memcpys + call) = {ratio:.3f} (median of the rounds' ratios; the same C "
          f"loop twice: {noise:.3f}); goal at most 1 within {tolerance:.3f}: "
          f"{'met' if ratio <= 1 + tolerance else 'NOT met'}")

if __name__ == "__main__":
    main()
