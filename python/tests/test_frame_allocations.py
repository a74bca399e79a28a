"""A steady-state frame allocates nothing on the C++ heap, through either
path (recording double, recording off). Runs with the allocation probe
preloaded (tests/CMakeLists.txt); skips where the probe does not see the
extension's allocations (under a sanitizer, whose operator new comes first)."""

import ctypes

import numpy as np
import pytest

import qx_avatar


@pytest.fixture
def allocations(double):
    try:
        probe = ctypes.CDLL(None).qx_py_thread_allocations
    except AttributeError:
        pytest.skip("the allocation probe is not preloaded")
    probe.restype = ctypes.c_uint64
    before = probe()
    qx_avatar.new_frame(2, 2, 3)  # one C++ allocation: the frame record
    if probe() == before:
        pytest.skip("the allocation probe does not see this process's operator new")
    double.lib.qxd_set_recording(0)
    yield probe
    double.lib.qxd_set_recording(1)


@pytest.mark.parametrize("make", [lambda e: e.new_frame(72, 128, 4), lambda e: np.zeros((72, 128, 4), np.uint8)],
                         ids=["new_frame", "copy path"])
def test_steady_state_frames_allocate_nothing(allocations, double_entry, make):
    frame = make(double_entry)
    double_entry.render(frame)  # the renderer handle, the copy record
    before = allocations()
    for _ in range(100):
        double_entry.render(frame)
    assert allocations() - before == 0
