"""Arrays and arguments that the binding refuses before anything reaches the library."""

import logging

import numpy as np
import pytest

import qx_avatar
from conftest import DOUBLE_ENTRY


def read_only(shape):
    frame = np.zeros(shape, np.uint8)
    frame.setflags(write=False)
    return frame


FRAME_REFUSALS = [
    # (what, frame, exception, words of the message)
    ("a list", lambda: [[[0, 0, 0]]], TypeError, "numpy.ndarray"),
    ("bytes", lambda: bytes(12), TypeError, "numpy.ndarray"),
    ("float32", lambda: np.zeros((4, 4, 4), np.float32), TypeError, "uint8, not float32"),
    ("int8", lambda: np.zeros((4, 4, 4), np.int8), TypeError, "uint8, not int8"),
    ("2-D", lambda: np.zeros((4, 16), np.uint8), ValueError, "(H, W, 3|4), not (4, 16)"),
    ("4-D", lambda: np.zeros((1, 4, 4, 4), np.uint8), ValueError, "not (1, 4, 4, 4)"),
    ("1 channel", lambda: np.zeros((4, 4, 1), np.uint8), ValueError, "3 or 4 channels"),
    ("5 channels", lambda: np.zeros((4, 4, 5), np.uint8), ValueError, "3 or 4 channels"),
    ("no rows", lambda: np.zeros((0, 4, 4), np.uint8), ValueError, "height and width"),
    ("no columns", lambda: np.zeros((4, 0, 3), np.uint8), ValueError, "height and width"),
    ("every other column", lambda: np.zeros((4, 8, 4), np.uint8)[:, ::2], ValueError, "C-contiguous"),
    ("rows upside down", lambda: np.zeros((4, 4, 3), np.uint8)[::-1], ValueError, "C-contiguous"),
    ("Fortran order", lambda: np.zeros((4, 4, 3), np.uint8, order="F"), ValueError, "C-contiguous"),
    ("channels of BGRA as RGB", lambda: np.zeros((4, 4, 4), np.uint8)[:, :, :3], ValueError,
     "C-contiguous"),
    ("read-only", lambda: read_only((4, 4, 4)), ValueError, "writeable"),
    ("read-only record", lambda: read_only_record(), ValueError, "writeable"),
]


def read_only_record():
    frame = qx_avatar.new_frame(4, 4, 4)
    frame.setflags(write=False)
    return frame


@pytest.mark.parametrize("what, make, error, words", FRAME_REFUSALS,
                         ids=[case[0] for case in FRAME_REFUSALS])
def test_render_refuses_what_is_not_a_frame(double, double_entry, what, make, error, words):
    frame = make()
    renders = double.renders()
    with pytest.raises(error) as raised:
        double_entry.render(frame)
    assert words in str(raised.value)
    assert double.renders() == renders


@pytest.mark.parametrize("args, words", [
    ((0, 4, 4), "height must be 1 to"),
    ((4, -1, 4), "width must be 1 to"),
    ((4, 4, 2), "channels must be 3 to 4, not 2"),
    ((4, 4, 5), "channels must be 3 to 4, not 5"),
    ((2**31, 4, 4), "height must be 1 to 2147483647"),
])
def test_new_frame_refuses_shapes_the_library_cannot_take(args, words):
    with pytest.raises(ValueError) as raised:
        qx_avatar.new_frame(*args)
    assert words in str(raised.value)


def test_custom_param_with_a_nul_is_refused(double):
    with pytest.raises(ValueError) as raised:
        qx_avatar.Entry(library=DOUBLE_ENTRY, custom_param="a\0b")
    assert "must not contain a NUL" in str(raised.value)


def test_a_long_custom_param_reaches_the_record_whole(double, caplog):
    text = "é" * 600 + "x"
    with caplog.at_level(logging.INFO, logger="qx_avatar"):
        with qx_avatar.Entry(library=DOUBLE_ENTRY, custom_param=text):
            pass
    assert any(r.getMessage().endswith("custom_param:" + text) for r in caplog.records)


@pytest.mark.parametrize("text, error", [
    ('{"pendant_dir": "/p\0q"}', ValueError),
    (b'{"pendant_dir": "\0"}', ValueError),
    (17, TypeError),
    (None, TypeError),
])
def test_parameter_texts_that_cannot_be_handed_over(double_entry, text, error):
    with pytest.raises(error):
        double_entry.update_params(text)


def test_update_needs_a_directory(double_entry):
    with pytest.raises(TypeError):
        double_entry.update()
