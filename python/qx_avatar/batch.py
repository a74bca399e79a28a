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
renamed once ffprobe finds every frame in it) and is skipped by a rerun
unless --force is given. A run works in a locked folder of its own in DIR
(.qx_avatar.batch.*), removed at its end, or by a later run if it was killed.

Exit codes: 0 every file done (or skipped), 1 some file failed, 2 bad
arguments, 130 interrupted (Ctrl-C), 143 terminated (SIGTERM).
"""

from __future__ import annotations

import argparse
import os
import signal
import sys
from typing import List, Optional

_VIDEO_EXTENSIONS = {".mp4", ".mkv", ".mov", ".m4v", ".webm", ".avi", ".ts"}


class UsageError(Exception):
    pass


class Terminated(BaseException):
    """SIGTERM, raised in the main thread as Ctrl-C raises KeyboardInterrupt."""


def _edit_distance(a: str, b: str) -> int:
    """Letters added, dropped, changed or swapped with their neighbour to
    turn a into b (optimal string alignment), as avatar_host counts them."""
    d = [[i + j if i * j == 0 else 0 for j in range(len(b) + 1)] for i in range(len(a) + 1)]
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[len(a)][len(b)]


def _mistyped_option(parser: argparse.ArgumentParser, argv: List[str]) -> Optional[str]:
    """"--ouput: no such option; did you mean --output?" for the first
    option that is neither one of the parser's nor the start of one (argparse
    takes those), when one of its options is close to it."""
    known = [name for action in parser._actions for name in action.option_strings
             if name.startswith("--")]
    for argument in argv:
        if argument == "--":
            break
        name = argument.split("=", 1)[0]
        if len(name) < 3 or not name.startswith("--") or any(o.startswith(name) for o in known):
            continue
        best, best_distance = None, 3
        for option in known:
            distance = _edit_distance(name[2:], option[2:])
            if distance < best_distance and distance * 3 <= len(option) - 2:
                best, best_distance = option, distance
        if best is not None:
            return f"{name}: no such option; did you mean {best}?"
    return None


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
            # Hidden files are not inputs: "._clip.mp4" is macOS's note
            # beside clip.mp4 on a shared disk, not a video.
            found = sorted(os.path.join(name, entry) for entry in os.listdir(name)
                           if os.path.splitext(entry)[1].lower() in _VIDEO_EXTENSIONS
                           and not entry.startswith(".")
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
    if options.scheduler is not None:
        _check_scheduler(options.scheduler)
    if options.workers < 1:
        raise UsageError("--workers: at least 1")
    if options.chunk_frames < 0:
        raise UsageError("--chunk-frames: 0 or more")
    if options.model_dir and not os.path.isfile(os.path.join(options.model_dir, "config.ini")):
        raise UsageError(f"--model-dir: {options.model_dir}: no config.ini in it "
                         "(is it the model folder?)")


def _check_scheduler(address: str) -> None:
    from distributed.comm import parse_address
    from distributed.comm.addressing import parse_host_port

    try:
        scheme, location = parse_address(address)
        host, _ = parse_host_port(location)
    except ValueError:
        host, scheme = "", ""
    if scheme not in ("tcp", "tls", "ws", "wss", "ucx") or not host:
        raise UsageError(f"--scheduler: {address}: not a scheduler's address (tcp://HOST:PORT)")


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


def _jobs(options, todo, probed, avatars, run):
    """Jobs for the files ffprobe read, and the failures of those it could not."""
    from ._batch_plan import Job, split_at_keyframes

    jobs, failed = [], []
    for number, ((source, output), (facts, error)) in enumerate(zip(todo, probed)):
        name = os.path.basename(source)
        if facts is None:
            failed.append((name, error))
            continue
        job = Job(source=os.path.abspath(source), output=os.path.abspath(output),
                  work_dir=run.job_dir(number), facts=facts, lossless=options.lossless,
                  avatar=avatars.for_size(facts.width, facts.height),
                  follow_face=options.follow_face)
        job.chunks = split_at_keyframes(facts, options.chunk_frames)
        jobs.append(job)
    return jobs, failed


def _avatar_folders(options, run):
    from ._batch_avatar import AvatarFolders
    from ._batch_plan import Avatar

    absolute = lambda path: os.path.abspath(path) if path else None   # noqa: E731
    base = Avatar(model_dir=absolute(options.model_dir), mesh_dir=absolute(options.mesh_dir),
                  pendant_dir=absolute(options.pendant_dir), custom_param=options.custom_param,
                  library=absolute(options.entry))
    # In the output folder, which the workers of a cluster see as the client does.
    return AvatarFolders(base, absolute(options.avatar), options.follow_face, run.avatar_dir())


def _usage_error(text: str) -> int:
    print(f"qx_avatar.batch: {text}", file=sys.stderr)
    return 2


def _stop_on_signals():
    """SIGTERM raises Terminated; after the first of it or Ctrl-C the others
    are ignored, so that the cluster is closed and the work folder removed."""
    def terminated(signum, frame):
        _ignore_signals()
        raise Terminated()

    signal.signal(signal.SIGTERM, terminated)


def _ignore_signals() -> None:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def main(argv: Optional[List[str]] = None) -> int:
    parser = _parser()
    arguments = sys.argv[1:] if argv is None else argv
    mistyped = _mistyped_option(parser, arguments)
    if mistyped is not None:
        return _usage_error(mistyped)
    options = parser.parse_args(arguments)   # exits with 2 on unknown options
    made_output = False
    try:
        _check(options)
        files = _inputs(options.inputs)
        made_output = not os.path.isdir(options.output)
        try:
            os.makedirs(options.output, exist_ok=True)
        except OSError as error:
            raise UsageError(f"--output: {options.output}: {error.strerror}") from None
        if not os.access(options.output, os.W_OK):
            raise UsageError(f"--output: {options.output}: not writable")
        todo, skipped = _outputs(options, files)
    except UsageError as error:
        _remove_if_made(options.output, made_output)
        return _usage_error(str(error))

    from ._batch_progress import summary
    from ._batch_workdir import RunFolder

    if not todo:
        print(summary([], [], skipped))
        return 0
    _stop_on_signals()
    run = None
    code = 2
    try:
        try:
            run = RunFolder(options.output)
        except OSError as error:
            # A full disk, say: not even the run's work folder fits.
            print(f"qx_avatar.batch: --output: {options.output}: {error.strerror}", file=sys.stderr)
            return 1
        wait_for_probes = _probe_all(todo)
        code = _render(options, todo, wait_for_probes, _avatar_folders(options, run), run, skipped)
    except KeyboardInterrupt:
        _ignore_signals()
        print("qx_avatar.batch: interrupted", file=sys.stderr)
        code = 130
    except Terminated:
        print("qx_avatar.batch: terminated", file=sys.stderr)
        code = 143
    finally:
        if run is not None:
            run.remove()
        if code == 2:
            _remove_if_made(options.output, made_output)
    return code


def _remove_if_made(folder: str, made: bool) -> None:
    """The output folder this run made, when nothing is in it: a usage
    error leaves no empty folder behind."""
    if made:
        try:
            os.rmdir(folder)
        except OSError:
            pass


def _render(options, todo, wait_for_probes, avatars, run, skipped) -> int:
    """Renders the files on the cluster; returns the exit code."""
    from ._batch_avatar import AvatarError
    from ._batch_progress import Progress, summary
    from ._batch_run import open_client, run_jobs

    try:
        client, cluster = open_client(options.scheduler, min(options.workers, 512))
    except (OSError, ValueError, TimeoutError) as error:
        return _usage_error(f"--scheduler: {options.scheduler}: {str(error).strip() or type(error).__name__}")
    jobs: List = []
    done: List[str] = []
    try:
        try:
            jobs, failed = _jobs(options, todo, wait_for_probes(), avatars, run)
        except AvatarError as error:
            return _usage_error(str(error))
        for name, reason in failed:
            print(f"failed: {name}: {reason}", file=sys.stderr)
        if jobs:
            progress = Progress({number: (job.name, job.facts.frames) for number, job in enumerate(jobs)})
            try:
                outcome = run_jobs(client, jobs, progress)
            finally:
                progress.close()
            done, failed = outcome.done, failed + outcome.failed
    finally:
        # The workers go first: none of them writes into the work folder
        # after it is removed.
        client.close()
        if cluster is not None:
            cluster.close()
    print(summary(done, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
