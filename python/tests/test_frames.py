"""Frames drawn by the stand-in renderer, through both paths of render()."""

import ctypes

import numpy as np
import pytest

import qx_avatar


def open_entry(samples, pendant="hat"):
    return qx_avatar.Entry(model_dir=samples / "model", mesh_dir=samples / "mesh",
                           pendant_dir=samples / "pendants" / pendant, custom_param="pytest")


def noise(shape, seed=7):
    return np.random.default_rng(seed).integers(0, 256, shape, dtype=np.uint8)


@pytest.mark.parametrize("channels", [3, 4])
def test_avatar_changes_its_region_and_nothing_else(samples, channels):
    background = noise((180, 320, channels))
    with open_entry(samples) as avatar:
        frame = avatar.new_frame(180, 320, channels)
        frame[:] = background
        avatar.render(frame)
    changed = (frame != background).any(axis=2)
    # The sample avatar stands in the middle third: a good part of the frame
    # changes, the strips at both sides stay as they were, byte for byte.
    assert changed.mean() > 0.05
    width = frame.shape[1]
    np.testing.assert_array_equal(frame[:, : width // 5], background[:, : width // 5])
    np.testing.assert_array_equal(frame[:, -width // 5:], background[:, -width // 5:])


@pytest.mark.parametrize("channels", [3, 4])
def test_new_frame_renders_in_place_and_a_plain_array_gives_the_same_image(samples, channels):
    background = noise((120, 200, channels))
    # Two entries, so that both frames are the first of their renderer (the
    # idle motion goes by the frame count).
    with open_entry(samples) as first, open_entry(samples) as second:
        record_frame = first.new_frame(120, 200, channels)
        record_frame[:] = background
        pixels_before = record_frame.ctypes.data
        first.render(record_frame)
        plain = background.copy()
        second.render(plain)
    assert record_frame.ctypes.data == pixels_before
    np.testing.assert_array_equal(record_frame, plain)
    assert (plain != background).any()


def test_new_frame_memory_is_a_frame_record(samples):
    with open_entry(samples) as avatar:
        frame = avatar.new_frame(48, 64, 4)
        avatar.render(frame)
    header = qx_avatar.frame_record_address(frame)
    assert header == frame.ctypes.data - 12
    assert frame.ctypes.data % 64 == 0
    assert list((ctypes.c_int32 * 3).from_address(header)) == [48, 64, 4]
    assert not frame.any(axis=2)[:, :8].any()  # zero-filled where the avatar is not
    assert qx_avatar.frame_record_address(frame.copy()) is None
    assert qx_avatar.frame_record_address(frame[1:]) is None


def test_a_new_pendant_changes_the_image(samples):
    images = []
    for pendant in ("hat", "glasses"):
        with open_entry(samples, pendant) as avatar:
            frame = avatar.new_frame(120, 200, 3)
            avatar.render(frame)
            images.append(frame)
    assert (images[0] != images[1]).any()
    with open_entry(samples, "hat") as avatar:
        frame = avatar.new_frame(120, 200, 3)
        avatar.update(pendant_dir=samples / "pendants" / "glasses")
        avatar.render(frame)
    np.testing.assert_array_equal(frame, images[1])
