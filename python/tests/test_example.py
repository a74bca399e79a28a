"""The example script, run as a user runs it, from a video file to a video file."""

import subprocess
import sys

import numpy as np
import pytest

from conftest import REPO

EXAMPLE = REPO / "python" / "examples" / "webcam_avatar.py"


def test_example_draws_the_avatar_into_a_video(samples, tmp_path):
    cv2 = pytest.importorskip("cv2", reason="the example needs python3-opencv")
    source, result = tmp_path / "in.mp4", tmp_path / "out.mp4"
    writer = cv2.VideoWriter(str(source), cv2.VideoWriter_fourcc(*"mp4v"), 10, (160, 96))
    for value in range(0, 240, 20):
        writer.write(np.full((96, 160, 3), value, np.uint8))
    writer.release()
    run = subprocess.run([sys.executable, str(EXAMPLE), "--input", str(source), "--output", str(result),
                          "--frames", "5"], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "5 frames of 160x96 rendered" in run.stdout
    capture = cv2.VideoCapture(str(result))
    assert int(capture.get(cv2.CAP_PROP_FOURCC)).to_bytes(4, "little") == b"avc1"   # H.264
    frames = []
    ok, frame = capture.read()
    while ok:
        frames.append(frame)
        ok, frame = capture.read()
    assert len(frames) == 5
    # The middle, where the avatar stands, differs from the flat grey input;
    # the left edge stays close to it (up to the codec's loss).
    assert np.abs(frames[0][30:70, 70:90].astype(int) - 0).mean() > 20
    assert np.abs(frames[0][:, :10].astype(int) - 0).mean() < 8


def test_the_readmes_python_snippets_run_as_written(samples, tmp_path):
    # Each ```python block of the README's Python section, in a folder of
    # its own with the samples beside it, as a user at the project's root.
    pytest.importorskip("cv2", reason="the README's first snippet uses python3-opencv")
    import re

    readme = (REPO / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Python: `qx_avatar`"):readme.index("## Bring your own avatar")]
    snippets = re.findall(r"```python\n(.*?)```", section, re.S)
    assert snippets
    (tmp_path / "samples").symlink_to(samples)
    for number, snippet in enumerate(snippets):
        run = subprocess.run([sys.executable, "-c", snippet], cwd=tmp_path, capture_output=True, text=True,
                             timeout=120)
        assert run.returncode == 0, f"snippet {number}:\n{snippet}\n{run.stderr}"
