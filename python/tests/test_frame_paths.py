"""Which memory reaches the library: the record of a new_frame array itself,
or the entry's reusable record for any other array (recording double)."""

import threading

import numpy as np
import pytest

import qx_avatar
from conftest import DOUBLE_ENTRY, QXD_RENDER


def last_render(double):
    return double.calls(QXD_RENDER)[-1]


def test_new_frame_array_goes_to_the_library_without_a_copy(double, double_entry):
    frame = double_entry.new_frame(72, 128, 4)
    frame[:] = 10
    double_entry.render(frame)
    call = last_render(double)
    assert call.output == call.input == frame.ctypes.data
    assert (call.shape0, call.shape1, call.shape2) == (72, 128, 4)
    assert (frame == 11).all()  # the double adds one to every byte


@pytest.mark.parametrize("view, shape", [
    (lambda f: f[:30], (30, 128, 3)),                      # the top rows
    (lambda f: f.reshape(128, 72, 3), (128, 72, 3)),       # the same bytes, other shape
])
def test_views_from_the_records_start_go_without_a_copy(double, double_entry, view, shape):
    frame = double_entry.new_frame(72, 128, 3)
    part = view(frame)
    double_entry.render(part)
    call = last_render(double)
    assert call.output == frame.ctypes.data
    assert (call.shape0, call.shape1, call.shape2) == shape
    assert (part == 1).all()


@pytest.mark.parametrize("make", [
    lambda: np.full((72, 128, 4), 10, np.uint8),
    lambda: qx_avatar.new_frame(80, 128, 4)[8:],           # pixels not at the record's start
    lambda: np.full((72, 128, 3), 10, np.uint8)[::1],
])
def test_other_arrays_are_copied_in_and_back(double, double_entry, make):
    frame = make()
    before = frame.copy()
    double_entry.render(frame)
    call = last_render(double)
    assert call.output != frame.ctypes.data
    assert (call.shape0, call.shape1, call.shape2) == frame.shape
    np.testing.assert_array_equal(frame, before + 1)


def test_the_copy_record_is_reused_and_follows_the_frame_size(double, double_entry):
    for shape in [(72, 128, 4), (72, 128, 4), (36, 64, 3), (144, 256, 4), (72, 128, 4)]:
        frame = np.zeros(shape, np.uint8)
        double_entry.render(frame)
        call = last_render(double)
        assert (call.shape0, call.shape1, call.shape2) == shape
        assert (frame == 1).all()
    outputs = [call.output for call in double.calls(QXD_RENDER)]
    assert outputs[0] == outputs[1] == outputs[2]  # no new record until a larger frame


def test_calls_on_one_entry_from_several_threads_take_turns(double, double_entry):
    # The copy path shares one record per entry: frames of threads that did
    # not take turns would come back with another thread's pixels.
    failures = []

    def work(value):
        frame = np.empty((48, 64, 4), np.uint8)
        for _ in range(200):
            frame[:] = value
            double_entry.render(frame)
            if not (frame == value + 1).all():
                failures.append(value)
                return

    threads = [threading.Thread(target=work, args=(10 * n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    assert double.lib.qxd_fault_count() == 0


def test_a_frame_outlives_its_entry(double):
    with qx_avatar.Entry(library=DOUBLE_ENTRY, model_dir="/m", mesh_dir="/mesh") as entry:
        frame = entry.new_frame(4, 4, 3)
    del entry
    frame[:] = 5
    assert frame.sum() == 5 * 48


def test_a_frame_before_the_directories_fails_and_stays_as_it_was(double):
    with qx_avatar.Entry(library=DOUBLE_ENTRY) as entry:
        for frame in (entry.new_frame(8, 8, 3), np.full((8, 8, 4), 3, np.uint8)):
            before = frame.copy()
            with pytest.raises(qx_avatar.RenderError) as raised:
                entry.render(frame)
            assert "model_dir" in raised.value.reason
            np.testing.assert_array_equal(frame, before)
        assert double.renders() == 0
        entry.update(model_dir="/m", mesh_dir="/mesh")
        entry.render(frame)
        assert double.renders() == 1
