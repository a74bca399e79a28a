"""ffprobe and ffmpeg for qx_avatar.batch: what a video holds, and the
argument vectors of the child processes that decode and encode its frames.

Every child is started from an argument vector, never through a shell, so a
file name is passed as it is. Paths go to ffmpeg as ``file:`` URLs: a name
with a colon in it is not read as a protocol.
"""

from __future__ import annotations

import json
import os
import subprocess
from dataclasses import dataclass, field
from fractions import Fraction
from typing import List, Optional, Tuple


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
    width: int             # of the frames as decoded: a rotated video's turned
    height: int
    rate: str              # as ffprobe gives it, "30/1" or "30000/1001"
    frames: int            # video frames at that rate
    has_audio: bool
    constant_rate: bool
    keyframes: List[int] = field(default_factory=list)   # frame numbers, 0 first
    keyframe_times: List[str] = field(default_factory=list)  # their times, as ffprobe gives them
    pixel_aspect: str = "1/1"   # the decoded frames' sample aspect ratio, kept in the output


# What ffmpeg and ffprobe say of a file that stops before its end (an MP4's
# data, a Matroska file's clusters), after which they exit 0.
_CUT_SHORT = ("partial file", "ended prematurely")


def cut_short(tool_text: str) -> bool:
    return any(words in tool_text for words in _CUT_SHORT)


def _run_probe(argv: List[str], path: str, cut_check: bool = False) -> str:
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", check=False)
    except OSError as error:
        raise MediaError(f"cannot start ffprobe: {error.strerror}") from None
    if done.returncode != 0:
        raise MediaError(f"ffprobe cannot read it: {error_tail(done.stderr)}")
    if cut_check and cut_short(done.stderr):
        raise MediaError(f"the input ended early: {error_tail(done.stderr)}")
    return done.stdout


def _usable_rate(text: str) -> Optional[Fraction]:
    try:
        rate = Fraction(text)
    except (ValueError, ZeroDivisionError):
        return None
    return rate if rate > 0 else None


def _rotation(stream: dict) -> int:
    """The display rotation in degrees: the display matrix's side data, else
    the older rotate tag. ffmpeg turns the frames by it as it decodes them."""
    for side_data in stream.get("side_data_list", []):
        if "rotation" in side_data:
            return int(float(side_data["rotation"]))
    try:
        return int(stream.get("tags", {}).get("rotate", 0))
    except ValueError:
        return 0


def _pixel_aspect(text: str) -> Fraction:
    """ffprobe's sample_aspect_ratio ("4:3"; "0:1" or none when unset)."""
    try:
        aspect = Fraction(text.replace(":", "/"))
    except (ValueError, ZeroDivisionError):
        return Fraction(1)
    return aspect if aspect > 0 else Fraction(1)


def probe(path: str) -> VideoFacts:
    """The first video stream's size and pixel shape as ffmpeg decodes it
    (turned as its rotation says, as avatar_host reads it), rate, frame
    count and keyframes."""
    streams = json.loads(_run_probe(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=index,codec_type,width,height,avg_frame_rate,r_frame_rate,sample_aspect_ratio,"
         "nb_frames:stream_tags=rotate:stream_side_data=rotation",
         "-of", "json", "-i", file_url(path)], path) or "{}").get("streams", [])
    video = next((stream for stream in streams if stream.get("codec_type") == "video"), None)
    has_audio = any(stream.get("codec_type") == "audio" for stream in streams)
    if video is None:
        raise MediaError("no video stream in it")
    average, base = _usable_rate(video.get("avg_frame_rate", "")), _usable_rate(video.get("r_frame_rate", ""))
    rate = average or base
    if rate is None:
        raise MediaError("ffprobe gives no frame rate for its video")
    width, height = int(video["width"]), int(video["height"])
    aspect = _pixel_aspect(video.get("sample_aspect_ratio", ""))
    if _rotation(video) % 180 != 0:
        # A quarter turn swaps the frame's sides and its pixels' with them.
        width, height, aspect = height, width, 1 / aspect
    # The packets' times, in presentation order, number the frames; those
    # flagged K are where a chunk can start without its earlier frames. An
    # AVI's packets have no presentation times, only decoding ones.
    packets = _run_probe(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "packet=pts_time,dts_time,flags", "-of", "compact=p=0:nk=1", "-i", file_url(path)], path,
        cut_check=True)
    timed = []
    for line in packets.splitlines():
        parts = line.split("|")
        if len(parts) < 3:
            continue
        time_text = parts[0] if parts[0] not in ("", "N/A") else parts[1]
        if time_text in ("", "N/A"):
            continue
        timed.append((Fraction(time_text), time_text, "K" in parts[2]))
    timed.sort()
    keyframes = [number for number, (_, _, key) in enumerate(timed) if key]
    keyframe_times = [text for _, text, key in timed if key]
    if not timed:
        raise MediaError("no video frames in it")
    # A file cut short (a copy or a download that stopped) keeps the index
    # of every frame it was to hold; ffmpeg decodes those there are and
    # ends with no error.
    promised = video.get("nb_frames", "")
    if promised.isdigit() and int(promised) > len(timed):
        raise MediaError(f"the input ended early: {len(timed)} of its {promised} frames are in it "
                         "(a file cut short?)")
    return VideoFacts(width=width, height=height,
                      rate=f"{rate.numerator}/{rate.denominator}", frames=len(timed),
                      has_audio=has_audio, constant_rate=average is not None and average == base,
                      keyframes=keyframes, keyframe_times=keyframe_times,
                      pixel_aspect=f"{aspect.numerator}/{aspect.denominator}")


def count_video_frames(path: str) -> int:
    """The video frames ffprobe finds in a file that was written; MediaError
    when it cannot read the file."""
    text = _run_probe(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                       "-show_entries", "stream=nb_read_packets", "-of", "json",
                       "-i", file_url(path)], path)
    try:
        return int(json.loads(text)["streams"][0]["nb_read_packets"])
    except (ValueError, KeyError, IndexError):
        raise MediaError("ffprobe finds no video stream in it") from None


def decode_argv(path: str, rate: str, start_time: Optional[str], frames: Optional[int]) -> List[str]:
    """Raw RGB frames of the first video stream on standard output.

    The filters are avatar_host's, so both read the same frames from a
    file: times counted from the first frame (a video that starts after its
    sound, at 0.023 s say, would else get its first frame twice), and the
    fps filter's constant rate. A rotated video comes turned upright
    (ffmpeg's autorotate, before the filters). A chunk seeks its first
    keyframe (exact, as it is a keyframe) and stops after its frames."""
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"]
    if start_time is not None:
        argv += ["-ss", start_time]
    argv += ["-i", file_url(path), "-map", "0:v:0", "-an", "-sn", "-dn",
             "-vf", f"setpts=PTS-STARTPTS,fps={rate}"]
    if frames is not None:
        argv += ["-frames:v", str(frames)]
    return argv + ["-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"]


def encode_argv(width: int, height: int, rate: str, lossless: bool, out_path: str,
                out_format: str, audio_from: Optional[str] = None,
                pixel_aspect: str = "1/1", final_format: Optional[str] = None) -> List[str]:
    """An encoder taking raw RGB frames on standard input, with the audio
    of `audio_from` copied beside them when given.

    The default is avatar_host's --video: H.264 in yuv420p, the size padded
    to even numbers. lossless keeps every RGB value (H.264 RGB at qp 0).
    The encoder is named, as every container's default is not H.264 (an
    .avi's is MPEG-4 Part 2, a .ts's MPEG-2). WebM holds no H.264: it gets
    VP9, at a quality like H.264's default (crf 31), lossless in RGB. The
    frames keep the input's pixel shape (an anamorphic video stays as wide
    on screen). final_format is the muxer of the output a chunk's file
    becomes part of, which chooses the codec (out_format by default)."""
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", f"{width}x{height}",
            "-framerate", rate, "-i", "pipe:0"]
    if audio_from is not None:
        argv += ["-i", file_url(audio_from), "-map", "0:v:0", "-map", "1:a", "-c:a", "copy"]
    else:
        argv += ["-map", "0:v:0"]
    shape = f"setsar={pixel_aspect}"
    webm = (final_format or out_format) == "webm"
    if lossless:
        argv += ["-vf", shape]
        argv += (["-c:v", "libvpx-vp9", "-lossless", "1", "-pix_fmt", "gbrp"] if webm else
                 ["-c:v", "libx264rgb", "-qp", "0", "-pix_fmt", "rgb24"])
    else:
        argv += ["-vf", f"pad=ceil(iw/2)*2:ceil(ih/2)*2,{shape}", "-pix_fmt", "yuv420p"]
        argv += (["-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-row-mt", "1"] if webm else
                 ["-c:v", "libx264"])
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


def chunk_container(path: str) -> Tuple[str, str]:
    """(extension, muxer) of the chunk files of an output: MP4, or Matroska
    for a WebM output's VP9."""
    return (".mkv", "matroska") if container_format(path) == "webm" else (".mp4", "mp4")


def container_format(path: str) -> str:
    """ffmpeg's muxer for an output name, chosen by its extension as ffmpeg
    would: named explicitly because the file is written under a temporary
    name first."""
    extension = os.path.splitext(path)[1].lower().lstrip(".")
    return {"mkv": "matroska", "mov": "mov", "m4v": "mp4", "webm": "webm", "avi": "avi",
            "ts": "mpegts", "mp4": "mp4"}.get(extension, "mp4" if not extension else extension)
