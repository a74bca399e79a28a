"""Draws the avatar into many video files at once, on a Dask cluster.

    python3 -m qx_avatar.batch INPUTS... --output DIR
        (--model-dir DIR --mesh-dir DIR | --avatar FILE) [--pendant-dir DIR] [--follow-face]
        [--workers N | --scheduler tcp://HOST:PORT] [--force]

Each input (a video file, or a folder of them) becomes DIR/<its name>, with
the input's frame rate and its audio copied. Without --scheduler the files
are rendered by a local cluster of worker processes, one per core by
default. --avatar FILE is framed by avatar_host as its own --avatar frames
it, for each frame size among the inputs. With --chunk-frames N a long file
is split at keyframes into chunks of about N frames, rendered by several
workers and joined in order.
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
    parser.add_argument("--avatar", metavar="FILE",
                        help="a .glb, .gltf or .vrm file, framed as avatar_host --avatar frames "
                             "it (instead of --model-dir and --mesh-dir)")
    parser.add_argument("--pendant-dir", metavar="DIR", help="pendant directory")
    parser.add_argument("--follow-face", action="store_true",
                        help="the avatar follows the face in each video ([tracking] follow = face; "
                             "the --model-dir folder itself is left as it is)")
    parser.add_argument("--custom-param", default="", metavar="TEXT",
                        help="text for each entry's init record")
    parser.add_argument("--entry", metavar="PATH",
                        help="the entry library (default: the one this package belongs to)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="send the tasks to this running Dask scheduler instead")
    parser.add_argument("--chunk-frames", type=int, default=0, metavar="N",
                        help="split files longer than this at keyframes into chunks of about "
                             "N frames, so that one file spreads over several workers (default "
                             "0: never; each chunk first draws the frames before it, as the "
                             "avatar's motion counts from the file's start)")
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
    if options.avatar and (options.model_dir or options.mesh_dir):
        raise UsageError("--avatar FILE takes the place of --model-dir and --mesh-dir: give one or the other")
    if bool(options.model_dir) != bool(options.mesh_dir):
        raise UsageError("--model-dir and --mesh-dir go together: give both")
    if not options.model_dir and not options.avatar:
        raise UsageError("no avatar: give --model-dir DIR and --mesh-dir DIR, or --avatar FILE")
    if options.avatar and not os.path.isfile(options.avatar):
        raise UsageError(f"--avatar: {options.avatar}: no such file")
    for option, value in (("--model-dir", options.model_dir), ("--mesh-dir", options.mesh_dir),
                          ("--pendant-dir", options.pendant_dir)):
        if value is not None and not os.path.isdir(value):
            raise UsageError(f"{option}: {value}: no such folder")
    if options.workers < 1:
        raise UsageError("--workers: at least 1")
    if options.chunk_frames < 0:
        raise UsageError("--chunk-frames: 0 or more")


def _outputs(options, files):
    """(source, output) of the files to render, and the names skipped as done."""
    todo, skipped, outputs = [], [], {}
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
        else:
            todo.append((source, output))
    return todo, skipped


def _probe_all(todo):
    """ffprobe of every file, several at once, started at once: the files are
    read while the cluster starts. Returns a function that waits for them."""
    from concurrent.futures import ThreadPoolExecutor

    from ._batch_media import MediaError, probe

    def probed(source):
        try:
            return probe(source), None
        except MediaError as error:
            return None, str(error)

    pool = ThreadPoolExecutor(max_workers=min(8, max(1, len(todo))))
    futures = [pool.submit(probed, source) for source, _ in todo]
    pool.shutdown(wait=False)
    return lambda: [future.result() for future in futures]


def _jobs(options, todo, probed, avatars):
    """Jobs for the files ffprobe read, and the failures of those it could not."""
    from ._batch_plan import Job, split_at_keyframes

    jobs, failed = [], []
    for (source, output), (facts, error) in zip(todo, probed):
        name = os.path.basename(source)
        if facts is None:
            failed.append((name, error))
            continue
        job = Job(source=os.path.abspath(source), output=os.path.abspath(output),
                  work_dir=os.path.abspath(os.path.join(options.output, f".{name}.chunks")),
                  facts=facts, lossless=options.lossless,
                  avatar=avatars.for_size(facts.width, facts.height))
        job.chunks = split_at_keyframes(facts, options.chunk_frames)
        jobs.append(job)
    return jobs, failed


def _avatar_folders(options):
    import uuid

    from ._batch_avatar import AvatarFolders
    from ._batch_plan import Avatar

    absolute = lambda path: os.path.abspath(path) if path else None   # noqa: E731
    base = Avatar(model_dir=absolute(options.model_dir), mesh_dir=absolute(options.mesh_dir),
                  pendant_dir=absolute(options.pendant_dir), custom_param=options.custom_param,
                  library=absolute(options.entry))
    # In the output folder, which the workers of a cluster see as the client does.
    work_dir = os.path.abspath(os.path.join(options.output, f".avatar.{uuid.uuid4().hex[:8]}"))
    return AvatarFolders(base, absolute(options.avatar), options.follow_face, work_dir)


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
        todo, skipped = _outputs(options, files)
    except UsageError as error:
        print(f"qx_avatar.batch: {error}", file=sys.stderr)
        return 2

    from ._batch_progress import summary

    if not todo:
        print(summary([], [], skipped))
        return 0
    wait_for_probes = _probe_all(todo)
    avatars = _avatar_folders(options)
    try:
        return _render(options, todo, wait_for_probes, avatars, skipped)
    finally:
        avatars.remove()


def _render(options, todo, wait_for_probes, avatars, skipped) -> int:
    """Renders the files on the cluster; returns the exit code."""
    from ._batch_avatar import AvatarError
    from ._batch_progress import Progress, summary
    from ._batch_run import open_client, remove_work_dirs, run_jobs

    try:
        client, cluster = open_client(options.scheduler, min(options.workers, 512))
    except OSError as error:
        print(f"qx_avatar.batch: --scheduler: {options.scheduler}: {error}", file=sys.stderr)
        return 2
    jobs: List = []
    done: List[str] = []
    try:
        try:
            jobs, failed = _jobs(options, todo, wait_for_probes(), avatars)
        except AvatarError as error:
            print(f"qx_avatar.batch: {error}", file=sys.stderr)
            return 2
        for name, reason in failed:
            print(f"failed: {name}: {reason}", file=sys.stderr)
        if jobs:
            progress = Progress({number: (job.name, job.facts.frames) for number, job in enumerate(jobs)})
            try:
                outcome = run_jobs(client, jobs, progress)
            finally:
                progress.close()
            done, failed = outcome.done, failed + outcome.failed
    except KeyboardInterrupt:
        print("qx_avatar.batch: interrupted", file=sys.stderr)
        return 130
    finally:
        # The workers go first: none of them writes into a work folder after it is removed.
        client.close()
        if cluster is not None:
            cluster.close()
        remove_work_dirs(jobs)
    print(summary(done, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
