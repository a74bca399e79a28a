"""ffprobe and ffmpeg for qx_avatar.batch: what a video holds, and the
argument vectors of the child processes that decode and encode its frames.

Every child is started from an argument vector, never through a shell, so a
file name is passed as it is. Paths go to ffmpeg as ``file:`` URLs: a name
with a colon in it is not read as a protocol.
"""

from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass, field
from fractions import Fraction
from typing import List, Optional


class MediaError(Exception):
    """ffprobe or ffmpeg refused a file; the text ends with the tool's reason."""


def file_url(path: str) -> str:
    return "file:" + os.path.abspath(path)


def error_tail(text: str, max_lines: int = 3) -> str:
    """The last lines a tool wrote to standard error, joined with '; '."""
    lines = [line.rstrip("\r") for line in text.splitlines() if line.strip()]
    return "; ".join(lines[-max_lines:]) or "no message"


@dataclass
class VideoFacts:
    width: int
    height: int
    rate: str              # as ffprobe gives it, "30/1" or "30000/1001"
    frames: int            # video frames at that rate
    has_audio: bool
    constant_rate: bool
    keyframes: List[int] = field(default_factory=list)   # frame numbers, 0 first
    keyframe_times: List[str] = field(default_factory=list)  # their times, as ffprobe gives them


def _run_probe(argv: List[str], path: str) -> str:
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", check=False)
    except OSError as error:
        raise MediaError(f"cannot start ffprobe: {error.strerror}") from None
    if done.returncode != 0:
        raise MediaError(f"ffprobe cannot read it: {error_tail(done.stderr)}")
    return done.stdout


def _usable_rate(text: str) -> Optional[Fraction]:
    try:
        rate = Fraction(text)
    except (ValueError, ZeroDivisionError):
        return None
    return rate if rate > 0 else None


def probe(path: str) -> VideoFacts:
    """The first video stream's size, rate, frame count and keyframes."""
    streams = _run_probe(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=index,codec_type,width,height,avg_frame_rate,r_frame_rate",
         "-of", "compact=p=0:nk=0", "-i", file_url(path)], path)
    video = None
    has_audio = False
    for line in streams.splitlines():
        values = dict(item.split("=", 1) for item in line.split("|") if "=" in item)
        if values.get("codec_type") == "audio":
            has_audio = True
        elif values.get("codec_type") == "video" and video is None:
            video = values
    if video is None:
        raise MediaError("no video stream in it")
    average, base = _usable_rate(video.get("avg_frame_rate", "")), _usable_rate(video.get("r_frame_rate", ""))
    rate = average or base
    if rate is None:
        raise MediaError("ffprobe gives no frame rate for its video")
    # The packets' times, in presentation order, number the frames; those
    # flagged K are where a chunk can start without its earlier frames.
    packets = _run_probe(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
         "-of", "compact=p=0:nk=1", "-i", file_url(path)], path)
    timed = []
    for line in packets.splitlines():
        parts = line.split("|")
        if len(parts) < 2 or parts[0] in ("", "N/A"):
            continue
        timed.append((Fraction(parts[0]), parts[0], "K" in parts[1]))
    timed.sort()
    keyframes = [number for number, (_, _, key) in enumerate(timed) if key]
    keyframe_times = [text for _, text, key in timed if key]
    if not timed:
        raise MediaError("no video frames in it")
    return VideoFacts(width=int(video["width"]), height=int(video["height"]),
                      rate=f"{rate.numerator}/{rate.denominator}", frames=len(timed),
                      has_audio=has_audio, constant_rate=average is not None and average == base,
                      keyframes=keyframes, keyframe_times=keyframe_times)


def decode_argv(path: str, rate: str, start_time: Optional[str], frames: Optional[int]) -> List[str]:
    """Raw RGB frames of the first video stream on standard output.

    The fps filter gives a constant rate as avatar_host's video input does,
    so both read the same frames from a file. A chunk seeks its first
    keyframe (exact, as it is a keyframe) and stops after its frames."""
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"]
    if start_time is not None:
        argv += ["-ss", start_time]
    argv += ["-i", file_url(path), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", f"fps={rate}"]
    if frames is not None:
        argv += ["-frames:v", str(frames)]
    return argv + ["-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"]


def encode_argv(width: int, height: int, rate: str, lossless: bool, out_path: str,
                out_format: str, audio_from: Optional[str] = None) -> List[str]:
    """An encoder taking raw RGB frames on standard input, with the audio
    of `audio_from` copied beside them when given.

    The default is avatar_host's --video: H.264 in yuv420p, the size padded
    to even numbers. lossless keeps every RGB value (H.264 RGB at qp 0)."""
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", f"{width}x{height}",
            "-framerate", rate, "-i", "pipe:0"]
    if audio_from is not None:
        argv += ["-i", file_url(audio_from), "-map", "0:v:0", "-map", "1:a", "-c:a", "copy"]
    else:
        argv += ["-map", "0:v:0"]
    if lossless:
        argv += ["-c:v", "libx264rgb", "-qp", "0", "-pix_fmt", "rgb24"]
    else:
        argv += ["-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p"]
    return argv + ["-f", out_format, file_url(out_path)]


def join_argv(list_file: str, source: str, has_audio: bool, out_path: str, out_format: str) -> List[str]:
    """The chunks one after another, their video as it is, and the source's
    audio copied beside it."""
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "concat", "-safe", "0", "-i", file_url(list_file)]
    if has_audio:
        argv += ["-i", file_url(source), "-map", "0:v:0", "-map", "1:a", "-c:a", "copy"]
    else:
        argv += ["-map", "0:v:0"]
    return argv + ["-c:v", "copy", "-f", out_format, file_url(out_path)]


def container_format(path: str) -> str:
    """ffmpeg's muxer for an output name, chosen by its extension as ffmpeg
    would: named explicitly because the file is written under a temporary
    name first."""
    extension = os.path.splitext(path)[1].lower().lstrip(".")
    return {"mkv": "matroska", "mov": "mov", "m4v": "mp4", "webm": "webm", "avi": "avi",
            "ts": "mpegts", "mp4": "mp4"}.get(extension, "mp4" if not extension else extension)
