"""What a worker of qx_avatar.batch does: render a whole video into its
output with the source's audio; or render one chunk of it into a file of
its own, and join a file's chunks with the source's audio.

They run in the worker processes, each task with an entry of its own: the
avatar's motion follows the frame count of the entry's renderer, so an
entry kept from an earlier task would go on from that task's last frame
where avatar_host starts a file at frame 0. Every file
is written under a temporary name and renamed when whole; a task that runs
again (its worker was lost) writes a new temporary file and replaces the
renamed one, so a name in the output folder always holds a whole file.
"""

from __future__ import annotations

import errno
import logging
import os
import shutil
import subprocess
import tempfile
import uuid
from typing import Callable, List, Optional

from ._batch_media import (MediaError, chunk_container, container_format, count_video_frames, cut_short,
                           decode_argv, encode_argv, error_tail, join_argv)
from ._batch_plan import Avatar, Chunk, Job
from ._batch_workdir import remove_if_present

# The batch says why a file failed (the entry's errors carry the records'
# reasons); the records themselves stay out of its output.
logging.getLogger("qx_avatar").addHandler(logging.NullHandler())

# Frames between two progress reports.
_REPORT_EVERY = 10
# A renderer that fails in the middle of a task (its render worker gone)
# costs the task one more try with a new entry, not the file.
_RENDER_TRIES = 2


def chunk_path(job: Job, number: int) -> str:
    return os.path.join(job.work_dir, f"chunk_{number:05d}{chunk_container(job.output)[0]}")


def _part_name(path: str) -> str:
    # Unique per attempt: a lost worker's encoder may still be finishing its own.
    folder, name = os.path.split(path)
    return os.path.join(folder, f".{name}.{uuid.uuid4().hex[:8]}.part")


def _read_exactly(stream, view: memoryview) -> int:
    got = 0
    while got < len(view):
        n = stream.readinto(view[got:])
        if not n:
            break
        got += n
    return got


def _finish(process: subprocess.Popen, errors) -> str:
    process.wait()
    errors.seek(0)
    return errors.read().decode("utf-8", "replace")


def _start(argv: List[str], **streams) -> subprocess.Popen:
    # A session of its own: the terminal's Ctrl-C reaches the batch, which
    # ends its workers' children, not the children one by one halfway
    # through a file.
    return subprocess.Popen(argv, start_new_session=True, **streams)


def _no_space(text: str) -> bool:
    return "No space left on device" in text


def _write_failure(job: Job, tool_text: str, what: str) -> MediaError:
    """Why writing an output failed: a full disk said as such, with the path."""
    if _no_space(tool_text):
        return MediaError(f"no space left on device for {job.output}")
    return MediaError(f"{what}: {error_tail(tool_text)}")


def _check_written(job: Job, path: str, frames: int, tool_text: str) -> None:
    """An encoder's exit code is not enough: ffmpeg 5.1 exits 0 when it
    could not write the end of a file (a full disk). The file is whole when
    ffprobe reads it and finds every frame that was sent."""
    try:
        found = count_video_frames(path)
    except MediaError as error:
        raise _write_failure(job, tool_text, f"ffmpeg wrote a file that cannot be read ({error})") from None
    if found != frames:
        raise _write_failure(job, tool_text, f"ffmpeg wrote {found} of {frames} frames")


def _disk_errors(job: Job, step: Callable[[], int]) -> int:
    """Runs step; an OSError of the file system becomes the file's failure,
    a full disk named as such."""
    try:
        return step()
    except OSError as error:
        if error.errno == errno.ENOSPC:
            raise MediaError(f"no space left on device for {job.output}") from None
        raise MediaError(f"{error.filename or job.output}: {error.strerror}") from None


def _retried(step: Callable[[], int]) -> int:
    from ._errors import RenderError

    for attempt in range(_RENDER_TRIES):
        try:
            return step()
        except RenderError:
            if attempt + 1 == _RENDER_TRIES:
                raise
    raise AssertionError("unreachable")


def render_chunk(job: Job, number: int, report: Optional[Callable[[int], None]] = None) -> int:
    """Renders chunk `number` of the job into its chunk file; returns its
    frame count. Raises MediaError with ffmpeg's reason, or the entry's
    RenderError."""
    return _disk_errors(job, lambda: _retried(
        lambda: _render(job, number, chunk_path(job, number), chunk_container(job.output)[1], None,
                        report)))


def render_whole(job: Job, report: Optional[Callable[[int], None]] = None) -> int:
    """Renders a job of one chunk straight into its output, the source's
    audio copied beside its frames as avatar_host --video does: no chunk
    file, no joining. Returns the frames written."""
    def whole() -> int:
        target = os.path.join(job.work_dir, "output.whole")
        audio_from = job.source if job.facts.has_audio else None
        frames = _retried(lambda: _render(job, 0, target, container_format(job.output), audio_from,
                                          report))
        os.replace(target, job.output)
        shutil.rmtree(job.work_dir, ignore_errors=True)
        return frames

    return _disk_errors(job, whole)


def _render(job: Job, number: int, target: str, out_format: str, audio_from: Optional[str],
            report: Optional[Callable[[int], None]]) -> int:
    import qx_avatar

    chunk: Chunk = job.chunks[number]
    facts = job.facts
    avatar: Avatar = job.avatar
    part = _part_name(target)
    split = len(job.chunks) > 1
    # A chunk of a video the avatar follows the face in decodes the frames
    # before it too, from the file's start, and renders them without
    # encoding them: the face tracker's state at the chunk's first frame is
    # then the one a run over the whole file has there. Without following,
    # the frames before it are rendered into a blank frame (no decoding).
    warm_up_decoded = job.follow_face and chunk.first > 0
    if warm_up_decoded:
        decode = decode_argv(job.source, facts.rate, None, chunk.first + chunk.frames)
    else:
        decode = decode_argv(job.source, facts.rate, chunk.start_time, chunk.frames if split else None)
    os.makedirs(job.work_dir, exist_ok=True)
    with tempfile.TemporaryFile() as decode_errors, tempfile.TemporaryFile() as encode_errors:
        decoder = _start(decode, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=decode_errors)
        encoder = _start(encode_argv(facts.width, facts.height, facts.rate, job.lossless, part, out_format,
                                     audio_from, facts.pixel_aspect, container_format(job.output)),
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=encode_errors)
        done = 0
        encoder_gone = False
        try:
            with qx_avatar.Entry(model_dir=avatar.model_dir, mesh_dir=avatar.mesh_dir,
                                 pendant_dir=avatar.pendant_dir, custom_param=avatar.custom_param,
                                 library=avatar.library) as entry:
                frame = entry.new_frame(facts.height, facts.width, 3)
                view = memoryview(frame).cast("B")
                # The avatar's motion follows the frame count of the entry's
                # renderer, which starts anew with every frame size: a chunk
                # that starts later first renders the frames before it, so
                # its frames are those of a run over the whole file.
                for _ in range(chunk.first):
                    if warm_up_decoded and _read_exactly(decoder.stdout, view) < len(view):
                        raise MediaError(f"ffmpeg stopped before frame {chunk.first}")
                    entry.render(frame)
                # A file read whole runs to the decoder's end, which may be a
                # frame or two from ffprobe's count at the constant rate.
                limit = chunk.frames if split else None
                while limit is None or done < limit:
                    got = _read_exactly(decoder.stdout, view)
                    if got < len(view):
                        if got:
                            raise MediaError(f"ffmpeg stopped inside frame {done}")
                        break
                    entry.render(frame)
                    try:
                        encoder.stdin.write(view)
                    except BrokenPipeError:
                        # The encoder stopped (a full disk, say): its words say why.
                        encoder_gone = True
                        break
                    done += 1
                    if report is not None and done % _REPORT_EVERY == 0:
                        report(done)
        finally:
            decoder.stdout.close()
            try:
                encoder.stdin.close()
            except BrokenPipeError:
                encoder_gone = True
            if encoder_gone:
                decoder.kill()
            decode_text = _finish(decoder, decode_errors)
            encode_text = _finish(encoder, encode_errors)
        try:
            if encoder_gone or encoder.returncode != 0:
                raise _write_failure(job, encode_text, "ffmpeg cannot encode it")
            if decoder.returncode != 0:
                raise MediaError(f"ffmpeg cannot decode it: {error_tail(decode_text)}")
            if cut_short(decode_text):
                raise MediaError(f"the input ended early, after {done} frames: {error_tail(decode_text)}")
            if done == 0:
                raise MediaError(f"ffmpeg decoded no frame: {error_tail(decode_text)}")
            _check_written(job, part, done, encode_text)
        except BaseException:
            remove_if_present(part)
            raise
    os.replace(part, target)
    if report is not None:
        report(done)
    return done


def _concat_line(name: str) -> str:
    # The concat list's quoting: ' ends a quoted name, so it is written '\''.
    return "file '" + name.replace("'", "'\\''") + "'\n"


def join_chunks(job: Job, frame_counts: List[int]) -> int:
    """Joins the job's chunk files in order with the source's audio into the
    output, under a temporary name first; removes the chunks. Returns the
    frames written."""
    return _disk_errors(job, lambda: _join(job, frame_counts))


def _join(job: Job, frame_counts: List[int]) -> int:
    list_file = os.path.join(job.work_dir, "chunks.txt")
    # Names relative to the list, which the concat demuxer resolves from
    # its folder: no line of it holds the output folder's path, whatever
    # characters (a newline) that has.
    with open(list_file, "w", encoding="utf-8", errors="surrogateescape") as out:
        for number in range(len(job.chunks)):
            out.write(_concat_line(os.path.basename(chunk_path(job, number))))
    # In the work folder, which goes once the run ends: an encoder left
    # behind by a lost worker leaves nothing in the output folder.
    part = os.path.join(job.work_dir, f"output.{uuid.uuid4().hex[:8]}.part")
    frames = sum(frame_counts)
    with tempfile.TemporaryFile() as errors:
        joined = subprocess.run(join_argv(list_file, job.source, job.facts.has_audio, part,
                                          container_format(job.output)),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors,
                                check=False, start_new_session=True)
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace")
        try:
            if joined.returncode != 0:
                raise _write_failure(job, text, "ffmpeg cannot join the chunks")
            _check_written(job, part, frames, text)
        except BaseException:
            remove_if_present(part)
            raise
    os.replace(part, job.output)
    shutil.rmtree(job.work_dir, ignore_errors=True)
    return frames


def progress_reporter(topic: str, job_number: int, chunk_number: int) -> Callable[[int], None]:
    """A report function that sends (job, chunk, frames done) to the client
    as an event of the scheduler's: queued for the worker's event loop, so
    the frame loop never waits on the network. The count is the chunk's
    total so far, so a chunk that starts again on another worker counts from
    zero again."""
    from distributed import get_worker

    worker = get_worker()

    def report(done: int) -> None:
        worker.log_event(topic, [job_number, chunk_number, done])

    return report


def run_chunk_task(job: Job, number: int, topic: str, job_number: int) -> int:
    return render_chunk(job, number, progress_reporter(topic, job_number, number))


def run_whole_task(job: Job, topic: str, job_number: int) -> int:
    return render_whole(job, progress_reporter(topic, job_number, 0))
