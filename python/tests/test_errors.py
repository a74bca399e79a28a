"""Results of the library as exceptions, with its code and the reason from its records."""

import numpy as np
import pytest

import qx_avatar
from conftest import DOUBLE_ENTRY, DOUBLE_RENDERER, QXD_RENDER


@pytest.mark.parametrize("make", [lambda e: e.new_frame(8, 8, 4), lambda e: np.zeros((8, 8, 4), np.uint8)],
                         ids=["new_frame", "plain array"])
def test_a_failed_render_raises_render_error_with_the_reason(double, double_entry, make):
    frame = make(double_entry)
    frame[:] = 9
    double.lib.qxd_push_result(QXD_RENDER, 7)
    with pytest.raises(qx_avatar.RenderError) as raised:
        double_entry.render(frame)
    error = raised.value
    assert error.code == -1
    assert "render failed, qx_ret:7" in error.reason
    assert error.reason in str(error)
    assert any("qx_ret:7" in record for record in error.records)
    # The copy path hands nothing back from a failed frame; the double does
    # not touch a frame it fails.
    assert (frame == 9).all()
    double_entry.render(frame)  # the next frame renders again
    assert (frame == 10).all()


@pytest.mark.parametrize("text", ["{nope", "[1, 2]", ""])
def test_a_refused_parameter_text_raises_param_error(double_entry, text):
    with pytest.raises(qx_avatar.ParamError) as raised:
        double_entry.update_params(text)
    assert raised.value.code == 12
    assert raised.value.reason
    assert isinstance(raised.value, ValueError)


def test_param_error_names_the_library_reason(double_entry):
    with pytest.raises(qx_avatar.ParamError) as raised:
        double_entry.update_params("{nope")
    assert "parse the usr data failed" in raised.value.reason


def test_a_closed_entry_raises_on_every_use(double):
    entry = qx_avatar.Entry(library=DOUBLE_ENTRY, model_dir="/m", mesh_dir="/mesh")
    frame = entry.new_frame(4, 4, 3)
    entry.close()
    entry.close()  # again: nothing happens
    assert entry.closed
    renders = double.renders()
    for use in (lambda: entry.render(frame), lambda: entry.update(pendant_dir="/p"),
                lambda: entry.update_params("{}"), lambda: entry.new_frame(4, 4, 3),
                lambda: entry.__enter__()):
        with pytest.raises(qx_avatar.ClosedError):
            use()
    assert double.renders() == renders
    assert "closed" in repr(entry)


def test_the_context_manager_closes_the_entry_also_on_an_error(double):
    with pytest.raises(RuntimeError):
        with qx_avatar.Entry(library=DOUBLE_ENTRY) as entry:
            raise RuntimeError("in the block")
    assert entry.closed


def test_an_unusable_library_raises_library_error(tmp_path):
    for path, words in [(tmp_path / "missing.so", "cannot load"),
                        (DOUBLE_RENDERER, "has no function QXAvatarEntrySetLogCallback")]:
        with pytest.raises(qx_avatar.LibraryError) as raised:
            qx_avatar.Entry(library=path)
        assert words in str(raised.value)
        assert str(path) in str(raised.value)
        assert isinstance(raised.value, OSError)


def test_without_library_the_build_trees_library_is_used():
    assert qx_avatar.default_library().endswith("/lib/libqx_avatar_rc_entry.so")
