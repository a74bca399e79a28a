"""A GStreamer pipeline with the qxavatar element and a qx_avatar.Entry in one
process, on one entry library (recording double): each one's records reach
its own layer, whichever started first; a renderer thread's record reaches
both."""

import ctypes
import logging
import os

import numpy as np
import pytest

import qx_avatar
from conftest import DOUBLE_ENTRY, QXD_RENDER

gi = pytest.importorskip("gi")
gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

if not os.environ.get("GST_PLUGIN_PATH_1_0"):
    pytest.skip("GST_PLUGIN_PATH_1_0 does not point at the element's build", allow_module_level=True)
Gst.init(None)
if Gst.ElementFactory.find("qxavatar") is None:
    pytest.skip("the qxavatar element is not built", allow_module_level=True)


@pytest.fixture
def caught(caplog):
    caplog.set_level(logging.DEBUG, logger="qx_avatar")
    return caplog


def python_messages(caught):
    return [r.getMessage() for r in caught.records if r.name == "qx_avatar"]


class Pipeline:
    """Eight 16x16 frames through qxavatar on the double, then held at EOS
    with the element's entry open until stop()."""

    def __init__(self):
        self.pipeline = Gst.parse_launch(
            "videotestsrc num-buffers=8 ! video/x-raw,format=RGBA,width=16,height=16 "
            f"! qxavatar name=avatar entry-library={DOUBLE_ENTRY} model-dir=/m mesh-dir=/mesh "
            "! fakesink")
        self.bus = self.pipeline.get_bus()
        self.warnings = []

    def run_to_eos(self):
        assert self.pipeline.set_state(Gst.State.PLAYING) != Gst.StateChangeReturn.FAILURE
        while True:
            message = self.bus.timed_pop_filtered(
                60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR | Gst.MessageType.WARNING)
            assert message is not None, "the pipeline did not reach EOS"
            if message.type == Gst.MessageType.ERROR:
                pytest.fail(f"pipeline error: {message.parse_error()}")
            if message.type == Gst.MessageType.WARNING:
                self.warnings.append(message.parse_warning()[1])
                continue
            return

    def pending_warnings(self):
        while True:
            message = self.bus.pop_filtered(Gst.MessageType.WARNING)
            if message is None:
                return self.warnings
            self.warnings.append(message.parse_warning()[1])

    def stop(self):
        self.pipeline.set_state(Gst.State.NULL)


def assert_entry_failure_is_its_own(double, entry, pipeline, code):
    """A failed render of the entry raises with the library's reason, which
    never reaches the pipeline's bus."""
    double.lib.qxd_push_result(QXD_RENDER, code)
    with pytest.raises(qx_avatar.RenderError) as raised:
        entry.render(np.zeros((8, 8, 3), np.uint8))
    assert f"render failed, qx_ret:{code}" in raised.value.reason
    assert not [w for w in pipeline.pending_warnings() if f"qx_ret:{code}" in w]


def assert_pipeline_failure_is_its_own(caught, pipeline, code):
    """A frame of the pipeline that failed warns on the bus and is not logged in Python."""
    assert [w for w in pipeline.pending_warnings() if f"qx_ret:{code}" in w]
    qx_avatar.flush_records()
    assert not [m for m in python_messages(caught) if f"qx_ret:{code}" in m]


def test_pipeline_first_then_entry_each_gets_its_own_records(double, caught):
    pipeline = Pipeline()
    try:
        # The element's entry opens (READY to PAUSED) before the binding has
        # loaded the library; the binding loads it after.
        assert pipeline.pipeline.set_state(Gst.State.PAUSED) != Gst.StateChangeReturn.FAILURE
        assert pipeline.pipeline.get_state(60 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
        with qx_avatar.Entry(library=DOUBLE_ENTRY, model_dir="/m", mesh_dir="/mesh",
                             custom_param="python-side") as entry:
            double.lib.qxd_push_result(QXD_RENDER, 7)  # the pipeline's next frame fails
            pipeline.run_to_eos()
            assert_pipeline_failure_is_its_own(caught, pipeline, 7)
            assert_entry_failure_is_its_own(double, entry, pipeline, 5)
        assert any("custom_param:python-side" in m for m in python_messages(caught))
    finally:
        pipeline.stop()


def test_entry_first_then_pipeline_each_gets_its_own_records(double, caught):
    with qx_avatar.Entry(library=DOUBLE_ENTRY, model_dir="/m", mesh_dir="/mesh") as entry:
        entry.render(np.zeros((8, 8, 3), np.uint8))
        pipeline = Pipeline()
        try:
            double.lib.qxd_push_result(QXD_RENDER, 9)  # the pipeline's first frame fails
            pipeline.run_to_eos()
            assert_pipeline_failure_is_its_own(caught, pipeline, 9)
            # The entry's own failures still carry their reason.
            assert_entry_failure_is_its_own(double, entry, pipeline, 5)

            # A record of a renderer thread of its own belongs to no call: both hear it.
            line = b"QX3DAvatar|ERROR|worker|error 11 internal: heard by both"
            assert double.lib.qxd_emit_log_on_own_thread(line, ctypes.byref(ctypes.c_uint32())) == 0
            qx_avatar.flush_records()
            assert [m for m in python_messages(caught) if "heard by both" in m]
            assert [w for w in pipeline.pending_warnings() if "heard by both" in w]
        finally:
            pipeline.stop()
