"""python3 -m qx_avatar.batch as its users run it, on a local cluster of
two or three worker processes on loopback (stand-in renderer, ffmpeg): the
outputs hold the frames avatar_host renders from the same files (rotated
and anamorphic ones too), a worker killed in the middle of a task costs
nothing but time, a corrupt, truncated file or a full disk fails and says
so, split runs equal whole ones while following the face, runs side by
side or killed leave nothing behind."""

from __future__ import annotations

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time
import uuid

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
# split into chunks (--chunk-frames 20 below). An MKV's video with sound
# starts a little after it (test_a_truncated_input_fails_and_a_late_start_keeps_its_frames).
VIDEOS = [
    ("long.mp4", "25", 2.4, 10, True),
    ("rate30.mp4", "30", 0.5, 250, True),
    ("ntsc.mp4", "30000/1001", 0.5, 250, False),
    ("rate24.mkv", "24", 0.5, 250, True),
    ("rate15.mov", "15", 0.8, 250, False),
    ("tiny.mp4", "25", 0.2, 250, True),
    ("stream.ts", "25", 0.4, 250, False),
    ("old.avi", "25", 0.4, 250, False),
    ("split.webm", "25", 1.2, 10, False),
]


def make_video(path: pathlib.Path, rate: str, seconds: float, gop: int, audio: bool,
               size=(WIDTH, HEIGHT), options=()) -> None:
    argv = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
            "-i", f"testsrc2=size={size[0]}x{size[1]}:rate={rate}"]
    if audio:
        argv += ["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000", "-c:a", "aac"]
    argv += ["-t", str(seconds), "-c:v", "libx264", "-g", str(gop), "-pix_fmt", "yuv420p", *options,
             f"file:{path}"]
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
        if "|" in line:   # an MPEG-TS file's program has a line of its own
            kind, rate = line.split("|")[:2]
            found.setdefault(kind, rate)
    return found


def video_stream(path: pathlib.Path) -> dict:
    """ffprobe's facts of the first video stream, and its packets counted."""
    text = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                           "-show_entries", "stream=codec_name,pix_fmt,width,height,sample_aspect_ratio,"
                           "nb_read_packets", "-of", "json", f"file:{path}"],
                          capture_output=True, text=True, check=True).stdout
    return json.loads(text)["streams"][0]


def host_frames(video: pathlib.Path, samples: pathlib.Path, folder: pathlib.Path, avatar=None,
                size=(WIDTH, HEIGHT)) -> np.ndarray:
    """The frames avatar_host renders from the video, on one machine, as PNGs."""
    if not HOST.is_file():
        pytest.skip(f"no avatar_host at {HOST}")
    subprocess.run([HOST, "--input", video, *(avatar or avatar_args(samples)), "--output", folder,
                    "--log-level", "none"], check=True, capture_output=True, timeout=240)
    # All of them by one ffmpeg, in the names' order as sorted() gives it.
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-pattern_type", "glob",
                          "-i", str(folder / "frame_*.png"), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"],
                         capture_output=True, check=True).stdout
    frames = np.frombuffer(raw, np.uint8).reshape(-1, size[1], size[0], 3)
    assert len(frames) == len(list(folder.glob("frame_*.png")))
    return frames


@pytest.fixture(scope="module")
def videos(tmp_path_factory) -> pathlib.Path:
    folder = tmp_path_factory.mktemp("videos")
    for name, rate, seconds, gop, audio in VIDEOS:
        make_video(folder / name, rate, seconds, gop, audio,
                   options=["-c:v", "libvpx-vp9"] if name.endswith(".webm") else [])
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
    # H.264 in every container, not the container's default (MPEG-4 Part 2
    # in an .avi, MPEG-2 in a .ts); WebM, which holds no H.264, gets VP9.
    assert video_stream(output)["codec_name"] == ("vp9" if output.suffix == ".webm" else "h264"), output.name
    assert np.array_equal(decoded(output, size), reference), output.name


def test_every_output_holds_the_frames_of_avatar_host_with_rate_and_audio(samples, videos, references,
                                                                          tmp_path):
    done = run_batch(videos, "--output", tmp_path, *avatar_args(samples), "--workers", 3,
                     "--chunk-frames", 20, "--lossless")
    assert done.returncode == 0, done.stderr
    assert f"{len(VIDEOS)} done, 0 failed, 0 skipped" in done.stdout
    for name, *_ in VIDEOS:
        assert_like_host(tmp_path / name, videos / name, references[name])
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(name for name, *_ in VIDEOS)

    # A rerun skips what is done; --force redoes one.
    before = {p.name: p.stat().st_mtime_ns for p in tmp_path.iterdir()}
    again = run_batch(videos, "--output", tmp_path, *avatar_args(samples), "--workers", 2)
    assert again.returncode == 0, again.stderr
    assert f"0 done, 0 failed, {len(VIDEOS)} skipped" in again.stdout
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


def render_workers(batch_process: psutil.Process) -> list:
    """The renderer's own worker processes under the batch's workers."""
    found = []
    for process in batch_process.children(recursive=True):
        try:
            if process.name() == "qx3d_render_worker":
                found.append(process)
        except psutil.NoSuchProcess:
            pass
    return found


def wait_for_a_task(child: subprocess.Popen) -> list:
    """The batch's workers in a task, once one is; [] if it ended first."""
    deadline = time.monotonic() + 200   # a bound on the wait, not a measure
    while child.poll() is None and time.monotonic() < deadline:
        busy = rendering_workers(psutil.Process(child.pid))
        if busy:
            return busy
        time.sleep(0.01)
    return []


@pytest.fixture(scope="module")
def longer(tmp_path_factory) -> pathlib.Path:
    """A video long enough that its tasks are seen running on a fast machine too."""
    path = tmp_path_factory.mktemp("longer") / "longer.mp4"
    make_video(path, "25", 8, 25, True)
    return path


@pytest.fixture(scope="module")
def longer_reference(longer, references, tmp_path_factory) -> np.ndarray:
    from conftest import SAMPLES
    return host_frames(longer, SAMPLES, tmp_path_factory.mktemp("longer_host"))


@pytest.mark.parametrize("killed", ["a Dask worker", "its renderer's render worker"])
def test_a_worker_killed_in_a_task_costs_only_time(samples, videos, references, longer, longer_reference,
                                                   tmp_path, killed):
    expected = {"longer.mp4": longer_reference, "rate15.mov": references["rate15.mov"]}
    rendered = tmp_path / "out"
    child = batch(longer, videos / "rate15.mov", "--output", rendered, *avatar_args(samples),
                  "--workers", 2, "--chunk-frames", 50, "--lossless")
    victims = []
    while not victims and child.poll() is None:
        busy = wait_for_a_task(child)
        victims = busy[:1] if killed == "a Dask worker" else [
            process for worker in busy for process in render_workers(worker)]
    for victim in victims:
        victim.send_signal(signal.SIGKILL)
    out, err = child.communicate(timeout=280)
    assert victims, f"{killed} was not seen in a task"
    assert child.returncode == 0, err
    assert "2 done, 0 failed, 0 skipped" in out
    assert sorted(p.name for p in rendered.iterdir()) == ["longer.mp4", "rate15.mov"]
    assert_like_host(rendered / "longer.mp4", longer, expected["longer.mp4"])
    assert_like_host(rendered / "rate15.mov", videos / "rate15.mov", expected["rate15.mov"])


@pytest.mark.parametrize("signal_name, code, line", [
    ("SIGINT", 130, "qx_avatar.batch: interrupted"),    # Ctrl-C, to the terminal's process group
    ("SIGTERM", 143, "qx_avatar.batch: terminated"),
])
def test_a_stopped_run_says_so_in_one_line_and_leaves_nothing(samples, longer, tmp_path, signal_name, code,
                                                              line):
    rendered = tmp_path / "out"
    # Ctrl-C's default action, whatever this test's was (a shell's
    # background job ignores it, and its children with it).
    child = batch(longer, "--output", rendered, *avatar_args(samples), "--workers", 2, "--chunk-frames", 50,
                  preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert wait_for_a_task(child), "no worker was seen in a task"
    if signal_name == "SIGINT":
        os.killpg(child.pid, signal.SIGINT)
    else:
        child.send_signal(signal.SIGTERM)
    out, err = child.communicate(timeout=280)
    assert (child.returncode, err) == (code, line + "\n")
    assert list(rendered.iterdir()) == []


def test_runs_side_by_side_keep_their_work_and_a_killed_runs_is_cleared(samples, videos, tmp_path):
    import fcntl

    out = tmp_path / "out"
    out.mkdir()
    # What a killed run left (its lock file no longer locked), and a folder
    # of a run that still goes on (its lock held here).
    (out / ".qx_avatar.batch.killed").mkdir()
    (out / ".qx_avatar.batch.killed" / ".output.whole.1234abcd.part").write_bytes(b"half")
    (out / ".qx_avatar.batch.killed.lock").touch()
    (out / ".qx_avatar.batch.live").mkdir()
    (out / ".qx_avatar.batch.live" / "chunk_00000.mp4").write_bytes(b"in hand")
    live = open(out / ".qx_avatar.batch.live.lock", "w")
    fcntl.flock(live, fcntl.LOCK_EX)
    # Two runs at once: one splits a file with a newline in its name into
    # chunks; the other writes a .ts and an .avi. A hidden file ("._" is
    # macOS's note beside a video) is not an input.
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    make_video(first / "two\nlines.mp4", "25", 2, 10, True)
    (first / "._two.mp4").write_bytes(b"\0\5\26\7 not a video")
    make_video(second / "clip.ts", "25", 0.4, 250, False)
    make_video(second / "clip.avi", "25", 0.4, 250, False)
    children = [batch(first, "--output", out, *avatar_args(samples), "--workers", 2, "--chunk-frames", 10),
                batch(second, "--output", out, *avatar_args(samples), "--workers", 2)]
    results = [child.communicate(timeout=280) + (child.returncode,) for child in children]
    for (stdout, stderr, code), count in zip(results, (1, 2)):
        assert (code, stdout.splitlines()[0]) == (0, f"{count} done, 0 failed, 0 skipped"), stderr
    assert sorted(p.name for p in out.iterdir()) == [
        ".qx_avatar.batch.live", ".qx_avatar.batch.live.lock", "clip.avi", "clip.ts", "two\nlines.mp4"]
    assert (out / ".qx_avatar.batch.live" / "chunk_00000.mp4").read_bytes() == b"in hand"
    assert len(decoded(out / "two\nlines.mp4")) == 50
    for name in ("clip.ts", "clip.avi"):
        facts = video_stream(out / name)
        assert (facts["codec_name"], facts["pix_fmt"], facts["nb_read_packets"]) == ("h264", "yuv420p", "10")
    live.close()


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
    (["--model-dir", ".", "--mesh-dir", ".", "--chunk-frmaes", "5"],
     "qx_avatar.batch: --chunk-frmaes: no such option; did you mean --chunk-frames?\n"),
    (["--model-dir", ".", "--mesh-dir", ".", "--scheduler", "nonsense"],
     "qx_avatar.batch: --scheduler: nonsense: not a scheduler's address (tcp://HOST:PORT)\n"),
    # A mistyped model folder stops before any frame.
    (["--model-dir", "{videos}", "--mesh-dir", "."],
     "qx_avatar.batch: --model-dir: {videos}: no config.ini in it (is it the model folder?)\n"),
    (["--avatar", "{videos}/tiny.mp4", "--model-dir", ".", "--mesh-dir", "."],
     "--avatar FILE takes the place of --model-dir and --mesh-dir"),
    (["--avatar", "{videos}/nowhere.glb"], "--avatar: {videos}/nowhere.glb: no such file"),
    # avatar_host's own refusal, in its words.
    (["--avatar", "{videos}/tiny.mp4"], "--avatar: {videos}/tiny.mp4 is not a .glb, .gltf or .vrm file"),
])
def test_bad_arguments_exit_with_2_and_make_no_output_folder(videos, tmp_path, args, message):
    out = tmp_path / "out"
    done = run_batch(videos / "tiny.mp4", "--output", out, *(a.format(videos=videos) for a in args))
    assert done.returncode == 2, done.stderr
    expected = message.format(videos=videos)
    # A message that ends its line is the whole of standard error.
    assert (done.stderr == expected) if expected.endswith("\n") else (expected in done.stderr), done.stderr
    assert not out.exists()


def test_a_missing_input_exits_with_2_naming_it(samples, tmp_path):
    done = run_batch(tmp_path / "nowhere.mp4", "--output", tmp_path / "out", *avatar_args(samples))
    assert done.returncode == 2 and "nowhere.mp4: no such file or folder" in done.stderr, done.stderr


@pytest.fixture
def small_disk(tmp_path, request):
    """A folder on a tmpfs of 16 KiB, too small for a two-second video (with
    the mount options of the test's parameter, if any)."""
    folder = tmp_path / "small"
    folder.mkdir()
    options = getattr(request, "param", "size=16k")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs (not root?): {mounted.stderr.strip()}")
    yield folder
    subprocess.run(["umount", "-l", str(folder)], check=False)


def test_a_full_disk_fails_every_file_it_stops_and_says_so(samples, small_disk, tmp_path):
    # ffmpeg 5.1 exits 0 after "Error writing trailer ...: No space left on
    # device": what it wrote is looked at, not its exit code.
    inputs = tmp_path / "in"
    inputs.mkdir()
    make_video(inputs / "whole.mp4", "25", 2, 250, True)
    make_video(inputs / "whole.mkv", "25", 2, 250, False)
    make_video(inputs / "split.mp4", "25", 2, 10, True)
    for attempt in range(2):   # a rerun does not take a broken file for a done one
        done = run_batch(inputs, "--output", small_disk, *avatar_args(samples), "--workers", 2,
                         "--chunk-frames", 20)
        assert done.returncode == 1, done.stderr
        assert done.stdout.splitlines()[0] == "0 done, 3 failed, 0 skipped", attempt
        for name in ("whole.mp4", "whole.mkv", "split.mp4"):
            assert f"failed: {name}: no space left on device for {small_disk / name}" in done.stdout
        assert "Broken pipe" not in done.stdout + done.stderr
        assert list(small_disk.iterdir()) == []


@pytest.mark.parametrize("small_disk", ["size=16k,nr_inodes=2"], indirect=True)
def test_a_disk_too_full_for_the_work_folder_stops_at_once(samples, videos, small_disk):
    done = run_batch(videos / "tiny.mp4", "--output", small_disk, *avatar_args(samples), "--workers", 1)
    assert (done.returncode, done.stderr) == (
        1, f"qx_avatar.batch: --output: {small_disk}: No space left on device\n")
    assert list(small_disk.iterdir()) == []


def test_rotated_and_anamorphic_videos_are_read_as_avatar_host_reads_them(samples, tmp_path):
    # A phone's video is stored on its side with a rotation to show it
    # upright; an anamorphic one's pixels are wider than high. Each output
    # holds the frames avatar_host draws, upright, its pixels as wide.
    inputs = tmp_path / "in"
    inputs.mkdir()
    make_video(inputs / "plain.mp4", "25", 0.4, 250, True)
    make_video(inputs / "wide.mp4", "25", 0.4, 250, True, options=["-vf", "setsar=4/3"])
    for name, source in (("phone.mp4", "plain.mp4"), ("wide_phone.mp4", "wide.mp4")):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", f"file:{inputs / source}", "-c", "copy",
                        "-metadata:s:v", "rotate=90", f"file:{inputs / name}"], check=True)
    (inputs / "plain.mp4").unlink()
    out = tmp_path / "out"
    done = run_batch(inputs, "--output", out, *avatar_args(samples), "--workers", 2, "--lossless")
    assert done.returncode == 0, done.stderr
    cases = [("wide.mp4", (WIDTH, HEIGHT), "4:3"), ("phone.mp4", (HEIGHT, WIDTH), "1:1"),
             ("wide_phone.mp4", (HEIGHT, WIDTH), "3:4")]
    for name, size, aspect in cases:
        facts = video_stream(out / name)
        assert ((facts["width"], facts["height"]), facts.get("sample_aspect_ratio", "1:1")) == (size, aspect), name
        expected = host_frames(inputs / name, samples, tmp_path / "host" / name, size=size)
        assert_like_host(out / name, inputs / name, expected, size)


def test_a_truncated_input_fails_and_a_late_start_keeps_its_frames(samples, tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    # Its index first, as a download that stopped halfway leaves it.
    make_video(inputs / "whole.mp4", "25", 2, 250, True, options=["-movflags", "+faststart"])
    data = (inputs / "whole.mp4").read_bytes()
    (inputs / "cut.mp4").write_bytes(data[:len(data) // 2])
    (inputs / "whole.mp4").unlink()
    # Its video a little after its sound (the AAC encoder's priming, and
    # here an offset of 0.023 s): 75 frames, not the first one twice.
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-itsoffset", "0.023", "-f", "lavfi",
                    "-i", f"testsrc2=size={WIDTH}x{HEIGHT}:rate=25", "-f", "lavfi",
                    "-i", "sine=frequency=330:sample_rate=48000", "-map", "0:v", "-map", "1:a",
                    "-frames:v", "75", "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    f"file:{inputs / 'late.mkv'}"], check=True)
    assert video_stream(inputs / "late.mkv")["nb_read_packets"] == "75"
    data = (inputs / "late.mkv").read_bytes()
    (inputs / "cut.mkv").write_bytes(data[:len(data) // 2])
    out = tmp_path / "out"
    for split in ("0", "20"):
        done = run_batch(inputs, "--output", out, *avatar_args(samples), "--workers", 2,
                         "--chunk-frames", split, "--force")
        assert done.returncode == 1, done.stderr
        assert done.stdout.splitlines()[0] == "1 done, 2 failed, 0 skipped", done.stdout
        for name in ("cut.mp4", "cut.mkv"):
            assert f"failed: {name}: the input ended early" in done.stdout
        assert [p.name for p in out.iterdir()] == ["late.mkv"]
        frames = decoded(out / "late.mkv")
        assert len(frames) == 75 and not np.array_equal(frames[0], frames[1]), split


LANDMARK_MODEL = pathlib.Path("/usr/share/dlib/shape_predictor_68_face_landmarks.dat")


def face_video(path: pathlib.Path) -> None:
    """60 frames of a photograph's face (scikit-image's astronaut) drifting
    across a 320x240 frame, a keyframe every 10."""
    import importlib.util

    found = importlib.util.find_spec("skimage")
    photo = pathlib.Path(found.origin).parent / "data" / "astronaut.png" if found else None
    if photo is None or not photo.is_file():
        pytest.skip("no astronaut.png (python3-skimage)")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-loop", "1", "-framerate", "25", "-i", str(photo),
                    "-vf", "crop=320:240:x='60+30*sin(t*2)':y='10+8*t',format=yuv420p", "-t", "2.4",
                    "-c:v", "libx264", "-g", "10", f"file:{path}"], check=True)


def test_split_runs_equal_whole_runs_while_following_a_face(samples, tmp_path):
    # Each chunk starts with the face tracker's state of a run over the
    # whole file there, not with the avatar leaving the face to find it again.
    if not LANDMARK_MODEL.is_file():
        pytest.skip(f"no {LANDMARK_MODEL} (libdlib-data)")
    inputs = tmp_path / "in"
    inputs.mkdir()
    face_video(inputs / "face.mp4")
    # The user's model folder names its landmark model relative to itself,
    # which the renderer resolves from the model folder.
    users = tmp_path / "model"
    shutil.copytree(samples / "model", users)
    (users / "landmarks.dat").symlink_to(LANDMARK_MODEL)
    with open(users / "config.ini", "a", encoding="utf-8") as config:
        config.write("\n[tracking]\nmodel = landmarks.dat ; beside this file\nfollow = none\n")
    avatar = ["--model-dir", users, "--mesh-dir", samples / "mesh", "--follow-face", "--lossless"]
    runs = {}
    for chunk_frames in (0, 20):
        out = tmp_path / f"out{chunk_frames}"
        done = run_batch(inputs, "--output", out, *avatar, "--workers", 3, "--chunk-frames", chunk_frames)
        assert done.returncode == 0, done.stderr
        runs[chunk_frames] = decoded(out / "face.mp4", (320, 240))
    assert len(runs[0]) == 60
    differing = [n for n in range(60) if not np.array_equal(runs[0][n], runs[20][n])]
    assert differing == []
