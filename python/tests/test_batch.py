"""python3 -m qx_avatar.batch as its users run it, on a local cluster of
two or three worker processes on loopback (stand-in renderer, ffmpeg): the
outputs hold the frames avatar_host renders from the same files, a worker
killed in the middle of a task costs nothing but time, a corrupt file fails
alone."""

from __future__ import annotations

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import BUILD

pytest.importorskip("distributed")
if shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None:
    pytest.skip("ffmpeg and ffprobe are not installed", allow_module_level=True)
psutil = pytest.importorskip("psutil")

HOST = BUILD / "bin" / "avatar_host"
WIDTH, HEIGHT = 128, 96

# name, rate, seconds, keyframe interval (frames), audio. The long one is
# split into chunks (--chunk-frames 20 below).
VIDEOS = [
    ("long.mp4", "25", 2.4, 10, True),
    ("rate30.mp4", "30", 0.5, 250, True),
    ("ntsc.mp4", "30000/1001", 0.5, 250, False),
    ("rate24.mkv", "24", 0.5, 250, True),
    ("rate15.mov", "15", 0.8, 250, False),
    ("tiny.mp4", "25", 0.2, 250, True),
]


def make_video(path: pathlib.Path, rate: str, seconds: float, gop: int, audio: bool,
               size=(WIDTH, HEIGHT)) -> None:
    argv = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
            "-i", f"testsrc2=size={size[0]}x{size[1]}:rate={rate}"]
    if audio:
        argv += ["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-c:a", "aac"]
    argv += ["-t", str(seconds), "-c:v", "libx264", "-g", str(gop), "-pix_fmt", "yuv420p", str(path)]
    subprocess.run(argv, check=True)


def batch(*args, **popen) -> subprocess.Popen:
    env = {**os.environ, "LANG": "C.UTF-8"}
    return subprocess.Popen([sys.executable, "-m", "qx_avatar.batch", *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                            start_new_session=True, **popen)


def run_batch(*args) -> subprocess.CompletedProcess:
    child = batch(*args)
    out, err = child.communicate(timeout=280)
    return subprocess.CompletedProcess(child.args, child.returncode, out, err)


def avatar_args(samples: pathlib.Path):
    return ["--model-dir", samples / "model", "--mesh-dir", samples / "mesh",
            "--pendant-dir", samples / "pendants" / "hat"]


def decoded(path: pathlib.Path, size=(WIDTH, HEIGHT)) -> np.ndarray:
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", f"file:{path}", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "pipe:1"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, size[1], size[0], 3)


def streams(path: pathlib.Path) -> dict:
    text = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,avg_frame_rate",
                           "-of", "compact=p=0:nk=1", f"file:{path}"],
                          capture_output=True, text=True, check=True).stdout
    found = {}
    for line in text.splitlines():
        kind, rate = line.split("|")[:2]
        found.setdefault(kind, rate)
    return found


def host_frames(video: pathlib.Path, samples: pathlib.Path, folder: pathlib.Path, avatar=None,
                size=(WIDTH, HEIGHT)) -> np.ndarray:
    """The frames avatar_host renders from the video, on one machine, as PNGs."""
    if not HOST.is_file():
        pytest.skip(f"no avatar_host at {HOST}")
    subprocess.run([HOST, "--input", video, *(avatar or avatar_args(samples)), "--output", folder,
                    "--log-level", "none"], check=True, capture_output=True, timeout=240)
    return np.concatenate([decoded(png, size) for png in sorted(folder.glob("frame_*.png"))])


@pytest.fixture(scope="module")
def videos(tmp_path_factory) -> pathlib.Path:
    folder = tmp_path_factory.mktemp("videos")
    for name, rate, seconds, gop, audio in VIDEOS:
        make_video(folder / name, rate, seconds, gop, audio)
    return folder


@pytest.fixture(scope="module")
def references(videos, tmp_path_factory) -> dict:
    from conftest import SAMPLES, RENDERER_DRAWS
    if not RENDERER_DRAWS or not (SAMPLES / "model" / "config.ini").is_file():
        pytest.skip("this build's renderer does not draw, or there is no sample avatar")
    folder = tmp_path_factory.mktemp("host")
    return {name: host_frames(videos / name, SAMPLES, folder / name) for name, *_ in VIDEOS}


def assert_like_host(output: pathlib.Path, source: pathlib.Path, reference: np.ndarray,
                     size=(WIDTH, HEIGHT)) -> None:
    assert streams(output) == streams(source), output.name
    assert np.array_equal(decoded(output, size), reference), output.name


def test_every_output_holds_the_frames_of_avatar_host_with_rate_and_audio(samples, videos, references,
                                                                          tmp_path):
    done = run_batch(videos, "--output", tmp_path, *avatar_args(samples), "--workers", 3,
                     "--chunk-frames", 20, "--lossless")
    assert done.returncode == 0, done.stderr
    assert "6 done, 0 failed, 0 skipped" in done.stdout
    for name, *_ in VIDEOS:
        assert_like_host(tmp_path / name, videos / name, references[name])
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(name for name, *_ in VIDEOS)

    # A rerun skips what is done; --force redoes one.
    before = {p.name: p.stat().st_mtime_ns for p in tmp_path.iterdir()}
    again = run_batch(videos, "--output", tmp_path, *avatar_args(samples), "--workers", 2)
    assert again.returncode == 0, again.stderr
    assert "0 done, 0 failed, 6 skipped" in again.stdout
    assert {p.name: p.stat().st_mtime_ns for p in tmp_path.iterdir()} == before
    forced = run_batch(videos / "tiny.mp4", "--output", tmp_path, *avatar_args(samples), "--workers", 2,
                       "--force", "--lossless")
    assert (forced.returncode, forced.stdout.splitlines()[0]) == (0, "1 done, 0 failed, 0 skipped")
    assert_like_host(tmp_path / "tiny.mp4", videos / "tiny.mp4", references["tiny.mp4"])


def test_avatar_file_is_framed_as_avatar_host_frames_it_for_each_frame_size(samples, videos, tmp_path):
    from conftest import RENDERER_DRAWS
    if not RENDERER_DRAWS:
        pytest.skip("this build's renderer does not draw")
    # A portrait video beside a landscape one: the framing follows the aspect.
    portrait = tmp_path / "in" / "portrait.mp4"
    portrait.parent.mkdir()
    make_video(portrait, "25", 0.4, 250, True, size=(HEIGHT, WIDTH))
    avatar = ["--avatar", samples / "mesh" / "sample_avatar.glb", "--pendant-dir", samples / "pendants" / "hat"]
    cases = [(videos / "tiny.mp4", (WIDTH, HEIGHT)), (portrait, (HEIGHT, WIDTH))]
    out = tmp_path / "out"
    done = run_batch(*(video for video, _ in cases), "--output", out, *avatar, "--workers", 2, "--lossless")
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in out.iterdir()) == ["portrait.mp4", "tiny.mp4"]
    for video, size in cases:
        expected = host_frames(video, samples, tmp_path / "host" / video.name, avatar, size)
        assert_like_host(out / video.name, video, expected, size)


def test_follow_face_derives_a_model_folder_and_leaves_the_users_alone(samples, tmp_path):
    from qx_avatar._batch_avatar import follow_face_model_dir

    users = tmp_path / "model"
    shutil.copytree(samples / "model", users)
    (users / "config.ini").write_bytes((samples / "model" / "config.ini").read_bytes().rstrip(b"\n"))
    before = {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in users.iterdir()}
    derived = pathlib.Path(follow_face_model_dir(str(users), str(tmp_path / "work")))
    assert derived.parent == tmp_path / "work"
    assert (derived / "config.ini").read_bytes() == (
        before["config.ini"][0] + b"\n\n; Added by qx_avatar.batch --follow-face\n[tracking]\nfollow = face\n")
    assert {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in users.iterdir()} == before


def rendering_workers(batch_process: psutil.Process) -> list:
    """The batch's worker processes that are in a task: those with an ffmpeg child."""
    busy = []
    for process in batch_process.children(recursive=True):
        try:
            if any(child.name() == "ffmpeg" for child in process.children()):
                busy.append(process)
        except psutil.NoSuchProcess:
            pass
    return busy


def test_a_worker_killed_in_a_task_costs_only_time(samples, videos, references, tmp_path):
    # Long enough that its tasks are seen running on a fast machine too.
    longer = tmp_path / "in" / "longer.mp4"
    longer.parent.mkdir()
    make_video(longer, "25", 8, 25, True)
    expected = {"longer.mp4": host_frames(longer, samples, tmp_path / "host"),
                "rate15.mov": references["rate15.mov"]}
    rendered = tmp_path / "out"
    child = batch(longer, videos / "rate15.mov", "--output", rendered, *avatar_args(samples),
                  "--workers", 2, "--chunk-frames", 50, "--lossless")
    killed = None
    deadline = time.monotonic() + 200   # a bound on the wait, not a measure
    while killed is None and child.poll() is None and time.monotonic() < deadline:
        busy = rendering_workers(psutil.Process(child.pid))
        if busy:
            killed = busy[0]
            killed.send_signal(signal.SIGKILL)
        time.sleep(0.01)
    out, err = child.communicate(timeout=280)
    assert killed is not None, "no worker was seen in a task"
    assert child.returncode == 0, err
    assert "2 done, 0 failed, 0 skipped" in out
    assert sorted(p.name for p in rendered.iterdir()) == ["longer.mp4", "rate15.mov"]
    assert_like_host(rendered / "longer.mp4", longer, expected["longer.mp4"])
    assert_like_host(rendered / "rate15.mov", videos / "rate15.mov", expected["rate15.mov"])


def test_a_corrupt_video_fails_alone_with_ffmpegs_reason(samples, videos, tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    for name in ("long.mp4", "rate30.mp4"):
        shutil.copy(videos / name, inputs / name)
    (inputs / "broken.mp4").write_bytes((videos / "long.mp4").read_bytes()[:3000])
    out = tmp_path / "out"
    done = run_batch(inputs, "--output", out, *avatar_args(samples), "--workers", 2, "--chunk-frames", 20)
    assert done.returncode == 1, done.stderr
    assert "2 done, 1 failed, 0 skipped" in done.stdout
    assert "failed: broken.mp4: ffprobe cannot read it: " in done.stdout
    assert "Invalid data found when processing input" in done.stdout
    assert sorted(p.name for p in out.iterdir()) == ["long.mp4", "rate30.mp4"]
    for name in ("long.mp4", "rate30.mp4"):
        assert streams(out / name) == streams(inputs / name)
        assert len(decoded(out / name)) == len(decoded(inputs / name))


@pytest.mark.parametrize("args, message", [
    (["--mesh-dir", "."], "--model-dir and --mesh-dir go together"),
    ([], "no avatar: give --model-dir DIR and --mesh-dir DIR, or --avatar FILE"),
    (["--model-dir", ".", "--mesh-dir", ".", "--workers", "0"], "--workers: at least 1"),
    (["--model-dir", ".", "--mesh-dir", ".", "--frobnicate"], "unrecognized arguments: --frobnicate"),
    (["--avatar", "{videos}/tiny.mp4", "--model-dir", ".", "--mesh-dir", "."],
     "--avatar FILE takes the place of --model-dir and --mesh-dir"),
    (["--avatar", "{videos}/nowhere.glb"], "--avatar: {videos}/nowhere.glb: no such file"),
    # avatar_host's own refusal, in its words.
    (["--avatar", "{videos}/tiny.mp4"], "--avatar: {videos}/tiny.mp4 is not a .glb, .gltf or .vrm file"),
])
def test_bad_arguments_exit_with_2(videos, tmp_path, args, message):
    done = run_batch(videos / "tiny.mp4", "--output", tmp_path, *(a.format(videos=videos) for a in args))
    assert done.returncode == 2 and message.format(videos=videos) in done.stderr, done.stderr


def test_a_missing_input_exits_with_2_naming_it(samples, tmp_path):
    done = run_batch(tmp_path / "nowhere.mp4", "--output", tmp_path / "out", *avatar_args(samples))
    assert done.returncode == 2 and "nowhere.mp4: no such file or folder" in done.stderr, done.stderr
