"""Draws the avatar into many video files at once, on a Dask cluster.

    python3 -m qx_avatar.batch INPUTS... --output DIR --model-dir DIR --mesh-dir DIR
        [--pendant-dir DIR] [--workers N | --scheduler tcp://HOST:PORT] [--force]

Each input (a video file, or a folder of them) becomes DIR/<its name>, with
the input's frame rate and its audio copied. Without --scheduler the files
are rendered by a local cluster of worker processes, one per core by
default. A long file is split at keyframes into chunks of about
--chunk-frames frames, rendered by several workers and joined in order.
An output that exists is whole (each is written under a temporary name and
renamed) and is skipped by a rerun unless --force is given.

Exit codes: 0 every file done (or skipped), 1 some file failed, 2 bad
arguments, 130 interrupted.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional

_VIDEO_EXTENSIONS = {".mp4", ".mkv", ".mov", ".m4v", ".webm", ".avi", ".ts"}


class UsageError(Exception):
    pass


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m qx_avatar.batch",
        description="Draw the avatar into many videos on a local or a Dask cluster.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="video files, or folders whose video files are taken")
    parser.add_argument("--output", required=True, metavar="DIR",
                        help="the folder for the outputs, each named as its input")
    parser.add_argument("--model-dir", metavar="DIR", help="model directory (with --mesh-dir)")
    parser.add_argument("--mesh-dir", metavar="DIR", help="mesh directory (with --model-dir)")
    parser.add_argument("--pendant-dir", metavar="DIR", help="pendant directory")
    parser.add_argument("--custom-param", default="", metavar="TEXT",
                        help="text for each entry's init record")
    parser.add_argument("--entry", metavar="PATH",
                        help="the entry library (default: the one this package belongs to)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="send the tasks to this running Dask scheduler instead")
    parser.add_argument("--chunk-frames", type=int, default=600, metavar="N",
                        help="split files longer than this at keyframes into chunks of about "
                             "N frames (default 600; 0 never splits)")
    parser.add_argument("--lossless", action="store_true",
                        help="encode every RGB value as rendered (H.264 RGB at qp 0) instead "
                             "of H.264 yuv420p")
    parser.add_argument("--force", action="store_true",
                        help="redo outputs that exist (a rerun skips them by default)")
    return parser


def _inputs(names: List[str]) -> List[str]:
    files = []
    for name in names:
        if os.path.isdir(name):
            found = sorted(os.path.join(name, entry) for entry in os.listdir(name)
                           if os.path.splitext(entry)[1].lower() in _VIDEO_EXTENSIONS
                           and os.path.isfile(os.path.join(name, entry)))
            if not found:
                raise UsageError(f"{name}: no video files in this folder")
            files += found
        elif os.path.isfile(name):
            files.append(name)
        elif os.path.exists(name):
            raise UsageError(f"{name}: not a file or a folder")
        else:
            raise UsageError(f"{name}: no such file or folder")
    return files


def _check(options: argparse.Namespace) -> None:
    if bool(options.model_dir) != bool(options.mesh_dir):
        raise UsageError("--model-dir and --mesh-dir go together: give both")
    if not options.model_dir:
        raise UsageError("no avatar: give --model-dir DIR and --mesh-dir DIR")
    for option, value in (("--model-dir", options.model_dir), ("--mesh-dir", options.mesh_dir),
                          ("--pendant-dir", options.pendant_dir)):
        if value is not None and not os.path.isdir(value):
            raise UsageError(f"{option}: {value}: no such folder")
    if options.workers < 1:
        raise UsageError("--workers: at least 1")
    if options.chunk_frames < 0:
        raise UsageError("--chunk-frames: 0 or more")


def _plan(options, files):
    """Jobs for the files to render; failures (a file ffprobe cannot read)
    and skipped names."""
    from ._batch_media import MediaError, probe
    from ._batch_plan import Job, split_at_keyframes

    jobs, failed, skipped, outputs = [], [], [], {}
    for source in files:
        name = os.path.basename(source)
        output = os.path.join(options.output, name)
        if output in outputs:
            raise UsageError(f"{source} and {outputs[output]} would both be written as {output}")
        if os.path.abspath(output) == os.path.abspath(source):
            raise UsageError(f"{source}: the output would replace its input; choose another --output")
        outputs[output] = source
        if os.path.exists(output) and not options.force:
            skipped.append(name)
            continue
        try:
            facts = probe(source)
        except MediaError as error:
            failed.append((name, str(error)))
            continue
        job = Job(source=os.path.abspath(source), output=os.path.abspath(output),
                  work_dir=os.path.abspath(os.path.join(options.output, f".{name}.chunks")),
                  facts=facts, lossless=options.lossless)
        job.chunks = split_at_keyframes(facts, options.chunk_frames)
        jobs.append(job)
    return jobs, failed, skipped


def main(argv: Optional[List[str]] = None) -> int:
    options = _parser().parse_args(argv)   # exits with 2 on unknown options
    try:
        _check(options)
        files = _inputs(options.inputs)
        try:
            os.makedirs(options.output, exist_ok=True)
        except OSError as error:
            raise UsageError(f"--output: {options.output}: {error.strerror}") from None
        if not os.access(options.output, os.W_OK):
            raise UsageError(f"--output: {options.output}: not writable")
        jobs, failed, skipped = _plan(options, files)
    except UsageError as error:
        print(f"qx_avatar.batch: {error}", file=sys.stderr)
        return 2

    from ._batch_plan import Avatar
    from ._batch_progress import Progress, summary
    from ._batch_run import open_client, remove_work_dirs, run_jobs

    avatar = Avatar(model_dir=os.path.abspath(options.model_dir),
                    mesh_dir=os.path.abspath(options.mesh_dir),
                    pendant_dir=os.path.abspath(options.pendant_dir) if options.pendant_dir else None,
                    custom_param=options.custom_param,
                    library=os.path.abspath(options.entry) if options.entry else None)
    for name, reason in failed:
        print(f"failed: {name}: {reason}", file=sys.stderr)
    done: List[str] = []
    interrupted = False
    if jobs:
        progress = Progress({number: (job.name, job.facts.frames) for number, job in enumerate(jobs)})
        try:
            client, cluster = open_client(options.scheduler, min(options.workers, 512))
        except OSError as error:
            print(f"qx_avatar.batch: --scheduler: {options.scheduler}: {error}", file=sys.stderr)
            return 2
        try:
            outcome = run_jobs(client, jobs, avatar, progress)
            done, failed = outcome.done, failed + outcome.failed
        except KeyboardInterrupt:
            interrupted = True
        finally:
            progress.close()
            client.close()
            if cluster is not None:
                cluster.close()
            remove_work_dirs(jobs)
    if interrupted:
        print("qx_avatar.batch: interrupted", file=sys.stderr)
        return 130
    print(summary(done, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
