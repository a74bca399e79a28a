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

import os
import shutil
import subprocess
import tempfile
import uuid
from typing import Callable, List, Optional

from ._batch_media import MediaError, container_format, decode_argv, encode_argv, error_tail, join_argv
from ._batch_plan import Avatar, Chunk, Job

# Frames between two progress reports.
_REPORT_EVERY = 10


def chunk_path(job: Job, number: int) -> str:
    return os.path.join(job.work_dir, f"chunk_{number:05d}.mp4")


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


def render_chunk(job: Job, number: int, report: Optional[Callable[[int], None]] = None) -> int:
    """Renders chunk `number` of the job into its chunk file; returns its
    frame count. Raises MediaError with ffmpeg's reason, or the entry's
    RenderError."""
    return _render(job, number, chunk_path(job, number), "mp4", None, report)


def render_whole(job: Job, report: Optional[Callable[[int], None]] = None) -> int:
    """Renders a job of one chunk straight into its output, the source's
    audio copied beside its frames as avatar_host --video does: no chunk
    file, no joining. Returns the frames written."""
    target = os.path.join(job.work_dir, "output.whole")
    audio_from = job.source if job.facts.has_audio else None
    frames = _render(job, 0, target, container_format(job.output), audio_from, report)
    os.replace(target, job.output)
    shutil.rmtree(job.work_dir, ignore_errors=True)
    return frames


def _render(job: Job, number: int, target: str, out_format: str, audio_from: Optional[str],
            report: Optional[Callable[[int], None]]) -> int:
    import qx_avatar

    chunk: Chunk = job.chunks[number]
    facts = job.facts
    avatar: Avatar = job.avatar
    part = _part_name(target)
    os.makedirs(job.work_dir, exist_ok=True)
    with tempfile.TemporaryFile() as decode_errors, tempfile.TemporaryFile() as encode_errors:
        decoder = subprocess.Popen(
            decode_argv(job.source, facts.rate, chunk.start_time,
                        chunk.frames if len(job.chunks) > 1 else None),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=decode_errors)
        encoder = subprocess.Popen(
            encode_argv(facts.width, facts.height, facts.rate, job.lossless, part, out_format,
                        audio_from),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=encode_errors)
        done = 0
        try:
            with qx_avatar.Entry(model_dir=avatar.model_dir, mesh_dir=avatar.mesh_dir,
                                 pendant_dir=avatar.pendant_dir, custom_param=avatar.custom_param,
                                 library=avatar.library) as entry:
                frame = entry.new_frame(facts.height, facts.width, 3)
                # The avatar's motion follows the frame count of the entry's
                # renderer, which starts anew with every frame size: a chunk
                # that starts later first renders the frames before it into
                # a blank frame of its size (no decoding, no encoding), so
                # its frames are those of a run over the whole file.
                for _ in range(chunk.first):
                    entry.render(frame)
                view = memoryview(frame).cast("B")
                # A file read whole runs to the decoder's end, which may be a
                # frame or two from ffprobe's count at the constant rate.
                limit = chunk.frames if len(job.chunks) > 1 else None
                while limit is None or done < limit:
                    got = _read_exactly(decoder.stdout, view)
                    if got < len(view):
                        if got:
                            raise MediaError(f"ffmpeg stopped inside frame {done}")
                        break
                    entry.render(frame)
                    encoder.stdin.write(view)
                    done += 1
                    if report is not None and done % _REPORT_EVERY == 0:
                        report(done)
        finally:
            decoder.stdout.close()
            try:
                encoder.stdin.close()
            except BrokenPipeError:
                pass
            decode_text = _finish(decoder, decode_errors)
            encode_text = _finish(encoder, encode_errors)
        if decoder.returncode != 0:
            _remove(part)
            raise MediaError(f"ffmpeg cannot decode it: {error_tail(decode_text)}")
        if done == 0:
            _remove(part)
            raise MediaError(f"ffmpeg decoded no frame: {error_tail(decode_text)}")
        if encoder.returncode != 0:
            _remove(part)
            raise MediaError(f"ffmpeg cannot encode it: {error_tail(encode_text)}")
    os.replace(part, target)
    if report is not None:
        report(done)
    return done


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def _concat_line(path: str) -> str:
    # The concat list's quoting: ' ends a quoted name, so it is written '\''.
    return "file '" + path.replace("'", "'\\''") + "'\n"


def join_chunks(job: Job, frame_counts: List[int]) -> int:
    """Joins the job's chunk files in order with the source's audio into the
    output, under a temporary name first; removes the chunks. Returns the
    frames written."""
    list_file = os.path.join(job.work_dir, "chunks.txt")
    with open(list_file, "w", encoding="utf-8", errors="surrogateescape") as out:
        for number in range(len(job.chunks)):
            out.write(_concat_line(os.path.abspath(chunk_path(job, number))))
    # In the work folder, which goes once the run ends: an encoder left
    # behind by a lost worker leaves nothing in the output folder.
    part = os.path.join(job.work_dir, f"output.{uuid.uuid4().hex[:8]}.part")
    with tempfile.TemporaryFile() as errors:
        joined = subprocess.run(join_argv(list_file, job.source, job.facts.has_audio, part,
                                          container_format(job.output)),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors,
                                check=False)
        if joined.returncode != 0:
            _remove(part)
            errors.seek(0)
            raise MediaError(f"ffmpeg cannot join the chunks: "
                             f"{error_tail(errors.read().decode('utf-8', 'replace'))}")
    os.replace(part, job.output)
    shutil.rmtree(job.work_dir, ignore_errors=True)
    return sum(frame_counts)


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
