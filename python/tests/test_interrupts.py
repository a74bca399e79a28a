"""Ctrl-C (a real SIGINT) while the library works or while its records are
delivered: KeyboardInterrupt comes out of the call that was running, once the
call's records have reached logging, never swallowed nor turned into another
exception. In this process on the recording double; in child processes on
the entry library of the build tree, with directories that do not exist (each
frame fails in the library, which writes its records)."""

import json
import logging
import signal
import sys

import pytest

import qx_avatar
from conftest import QXD_RENDER, run_python


class InterruptOnFirstRecord(logging.Handler):
    """Keeps the messages; Ctrl-C arrives while the first one is handled."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())
        if len(self.messages) == 1:
            signal.raise_signal(signal.SIGINT)


@pytest.fixture
def interrupting_handler():
    logger = logging.getLogger("qx_avatar")
    handler, level = InterruptOnFirstRecord(), logger.level
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    yield handler
    logger.removeHandler(handler)
    logger.setLevel(level)


@pytest.mark.parametrize("render_result", [0, 7], ids=["frame renders", "frame fails"])
def test_ctrl_c_during_the_delivery_comes_after_every_record(double, double_entry, interrupting_handler,
                                                             monkeypatch, render_result):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    # Two records of a renderer thread wait for the next call; a failed frame
    # adds the library's own.
    for line in (b"QX3DAvatar|INFO|worker|first", b"QX3DAvatar|WARN|worker|second"):
        assert double.lib.qxd_emit_log(line) == 0
    double.lib.qxd_push_result(QXD_RENDER, render_result)
    frame = double_entry.new_frame(4, 4, 3)
    with pytest.raises(KeyboardInterrupt):
        double_entry.render(frame)
    messages = interrupting_handler.messages
    assert messages[0].endswith("QX3DAvatar|INFO|worker|first")
    assert messages[1].endswith("QX3DAvatar|WARN|worker|second")
    assert any("qx_ret:7" in m for m in messages) == (render_result != 0)
    assert not unraisable
    double_entry.render(frame)  # the entry goes on


# Renders frames that fail, tolerating RenderError, until Ctrl-C ends the
# loop. A thread of its own sends SIGINT to the process once the loop runs,
# and again (up to three in all) when the loop has not ended ten seconds
# later. Prints what happened as JSON.
INTERRUPTED_LOOP = r"""
import json, logging, os, signal, sys, threading
import qx_avatar

messages = []
if sys.argv[1] == "logging":
    class Keep(logging.Handler):
        def emit(self, record):
            messages.append(record.getMessage())
    logging.getLogger("qx_avatar").addHandler(Keep())

avatar = qx_avatar.Entry(model_dir="/nonexistent/model", mesh_dir="/nonexistent/mesh")
frame = avatar.new_frame(72, 128, 4)
for _ in range(2):
    before = len(messages)
    try:
        avatar.render(frame)
    except qx_avatar.RenderError:
        pass
per_call = len(messages) - before
del messages[:]

looping, ended = threading.Event(), threading.Event()
signals = 0
def interrupt():
    global signals
    looping.wait()
    while signals < 3 and not ended.is_set():
        signals += 1
        os.kill(os.getpid(), signal.SIGINT)
        ended.wait(10)
    ended.set()
threading.Thread(target=interrupt, daemon=True).start()

calls = failures = 0
outcome = "not interrupted"
try:
    while not ended.is_set():
        calls += 1
        try:
            avatar.render(frame)
        except qx_avatar.RenderError:
            failures += 1
        looping.set()
except KeyboardInterrupt:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    outcome = "KeyboardInterrupt"
ended.set()
print(json.dumps({"outcome": outcome, "signals": signals, "calls": calls, "failures": failures,
                  "per_call": per_call, "records": len(messages)}))
"""


@pytest.mark.parametrize("logging_set_up", ["logging", "none"])
def test_ctrl_c_while_the_library_works_ends_a_loop_that_tolerates_render_errors(logging_set_up):
    child = run_python(INTERRUPTED_LOOP, logging_set_up)
    assert child.returncode == 0, child.stderr
    assert "Exception ignored" not in child.stderr
    result = json.loads(child.stdout)
    assert result["outcome"] == "KeyboardInterrupt" and result["signals"] == 1, result
    # Every frame but the interrupted one (if a frame ran) raised RenderError.
    assert result["failures"] in (result["calls"], result["calls"] - 1), result
    if logging_set_up == "logging":
        # The records of every call, the interrupted one's too.
        # (One call fewer when Ctrl-C came between two frames, before a call.)
        assert result["per_call"] > 0
        assert result["records"] in (result["per_call"] * result["calls"],
                                     result["per_call"] * (result["calls"] - 1)), result
