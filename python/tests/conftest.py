"""Fixtures of the qx_avatar suites.

ctest runs each test file in a process of its own, with PYTHONPATH at
build/python and the paths below in the environment (tests/CMakeLists.txt).
One process holds one renderer: an entry library's libQX3DAvatar.so is
bound by name, so the recording double and the stand-in renderer cannot both
be loaded in one process; a file uses the one or the other.

A file whose tests all skip ends with exit code 77, which ctest reports as
skipped; a file with no tests at all keeps pytest's code 5, a failure.
"""

from __future__ import annotations

import ctypes
import os
import pathlib
import subprocess
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("QX_TEST_BUILD_DIR", REPO / "build"))
DOUBLE_DIR = BUILD / "tests" / "with_double"
DOUBLE_ENTRY = DOUBLE_DIR / "libqx_avatar_rc_entry.so"
DOUBLE_RENDERER = DOUBLE_DIR / "libQX3DAvatar.so"
SAMPLES = pathlib.Path(os.environ.get("QX_TEST_SAMPLES", REPO / "samples"))
RENDERER_DRAWS = os.environ.get("QX_TEST_RENDERER_DRAWS", "1") == "1"

# Call kinds of the double (tests/renderer_double/renderer_double.h).
QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER, QXD_DESTROY = 1, 2, 3, 4


class QxdCall(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("result", ctypes.c_int32),
                ("handle", ctypes.c_void_p), ("handle_slot", ctypes.c_void_p),
                ("input", ctypes.c_void_p), ("output", ctypes.c_void_p),
                ("format", ctypes.c_int32), ("shape0", ctypes.c_int32),
                ("shape1", ctypes.c_int32), ("shape2", ctypes.c_int32),
                ("log_callback", ctypes.c_void_p), ("log_level", ctypes.c_int32),
                ("thread_id", ctypes.c_uint32)]


class RendererDouble:
    """The double's control interface, through ctypes."""

    def __init__(self) -> None:
        lib = ctypes.CDLL(str(DOUBLE_RENDERER))
        lib.qxd_get_call.argtypes = [ctypes.c_int32, ctypes.POINTER(QxdCall)]
        lib.qxd_count_of.restype = ctypes.c_int64
        lib.qxd_emit_log.argtypes = [ctypes.c_char_p]
        lib.qxd_emit_log_on_own_thread.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32)]
        lib.qxd_call_dir.restype = ctypes.c_char_p
        lib.qxd_call_create_block.restype = ctypes.POINTER(ctypes.c_uint8 * 4240)
        self.lib = lib

    def calls(self, kind: int) -> list:
        found = []
        for index in range(self.lib.qxd_call_count()):
            call = QxdCall()
            assert self.lib.qxd_get_call(index, ctypes.byref(call)) == 0
            if call.kind == kind:
                found.append(call)
        return found

    def renders(self) -> int:
        return self.lib.qxd_count_of(QXD_RENDER)

    def load_asset_dirs(self) -> list:
        """The directory of each load_asset call, as the bytes the renderer got."""
        return [self.lib.qxd_call_dir(index) for index in range(self.lib.qxd_call_count())
                if self.lib.qxd_call_dir(index) is not None]

    def create_blocks(self) -> list:
        """The block of each create call, as bytes."""
        blocks = []
        for index in range(self.lib.qxd_call_count()):
            block = self.lib.qxd_call_create_block(index)
            if block:
                blocks.append(bytes(block.contents))
        return blocks


_renderer_in_process = []


def _claim_renderer(kind: str) -> None:
    """Skips a test that needs the other renderer than this process already bound."""
    if _renderer_in_process and _renderer_in_process[0] != kind:
        pytest.skip(f"this process has bound the {_renderer_in_process[0]} renderer; run each "
                    "test file in a process of its own (as ctest does)")
    _renderer_in_process[:1] = [kind]


@pytest.fixture
def double() -> RendererDouble:
    _claim_renderer("recording double")
    if not DOUBLE_ENTRY.is_file():
        pytest.skip(f"no entry library beside the renderer double at {DOUBLE_ENTRY}")
    controls = RendererDouble()
    controls.lib.qxd_reset()
    return controls


@pytest.fixture
def double_entry(double):
    """An entry on the double with model and mesh set, so frames reach the renderer."""
    import qx_avatar
    with qx_avatar.Entry(library=DOUBLE_ENTRY, model_dir="/m", mesh_dir="/mesh",
                         custom_param="pytest") as entry:
        yield entry


@pytest.fixture
def samples() -> pathlib.Path:
    _claim_renderer("stand-in")
    if not RENDERER_DRAWS:
        pytest.skip("this build's renderer does not draw")
    if not (SAMPLES / "model" / "config.ini").is_file():
        pytest.skip(f"no sample avatar at {SAMPLES}")
    return SAMPLES


def run_python(code: str, *args: str) -> subprocess.CompletedProcess:
    """Runs code in a Python process of its own, in a session of its own (a
    signal it sends to itself or its process group reaches nothing else), and
    waits for it; the environment is this one's (PYTHONPATH, the test paths)."""
    return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True,
                          start_new_session=True, timeout=240,
                          env={**os.environ, "LANG": "C.UTF-8", "PYTHONFAULTHANDLER": "1"})


_outcomes = {"passed": 0, "skipped": 0, "failed": 0}


def pytest_runtest_logreport(report) -> None:
    if report.skipped:
        _outcomes["skipped"] += 1
    elif report.failed:
        _outcomes["failed"] += 1
    elif report.passed and report.when == "call":
        _outcomes["passed"] += 1


def pytest_sessionfinish(session, exitstatus) -> None:
    if exitstatus == 0 and _outcomes["skipped"] and not _outcomes["passed"] and not _outcomes["failed"]:
        session.exitstatus = 77
