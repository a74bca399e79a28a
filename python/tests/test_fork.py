"""An Entry in an os.fork() child (stand-in renderer): the renderer and its
render worker belong to the process that made the entry. The child's uses
raise ClosedError, its close() and its dropping the entry only forget it, and
the parent's entry renders on as before; an Entry the child makes works."""

import gc
import os
import signal
import threading
import time
import traceback

import numpy as np
import pytest

import qx_avatar


def in_child(work, timeout=None):
    """Runs work() in a fork child; returns its exit code and what it wrote
    to the pipe (work's result, or the traceback of what it raised). A child
    still running after timeout seconds is killed and the test fails."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child never returns into pytest
        code = 1
        try:
            os.close(read_end)
            with os.fdopen(write_end, "w") as pipe:
                try:
                    pipe.write(str(work()))
                    code = 0
                except BaseException:
                    pipe.write(traceback.format_exc())
        finally:
            os._exit(code)
    os.close(write_end)
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, 0 if deadline is None else os.WNOHANG)
        if done == pid:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail(f"the fork child hung for {timeout} s")
        time.sleep(0.01)
    with os.fdopen(read_end) as pipe:
        text = pipe.read()
    return os.waitstatus_to_exitcode(status), text


@pytest.fixture
def parent_entry(samples):
    """A list whose only item is the parent's entry, its render worker running:
    the list holds the only reference, so that a child can drop it."""
    entry = [qx_avatar.Entry(model_dir=samples / "model", mesh_dir=samples / "mesh",
                             pendant_dir=samples / "pendants" / "hat")]
    assert renders_the_avatar(entry[0])
    yield entry
    entry[0].close()


def renders_the_avatar(avatar):
    frame = avatar.new_frame(144, 256, 4)
    avatar.render(frame)
    return bool(frame.any())


def refused_in_child(use):
    def work():
        try:
            use()
        except qx_avatar.ClosedError as error:
            return str(error)
        return "no ClosedError"
    return work


USES = [
    ("render", lambda e: e.render(e.new_frame(144, 256, 4))),
    ("render a plain array", lambda e: e.render(np.zeros((144, 256, 3), np.uint8))),
    ("update", lambda e: e.update(pendant_dir="/elsewhere")),
    ("update_params", lambda e: e.update_params('{"pendant_dir":"/elsewhere"}')),
]


@pytest.mark.parametrize("name, use", USES, ids=[u[0] for u in USES])
def test_an_inherited_entry_is_refused_in_the_child(parent_entry, name, use):
    code, text = in_child(refused_in_child(lambda: use(parent_entry[0])))
    assert code == 0, text
    assert "made in another process" in text and f"(process {os.getpid()};" in text
    assert renders_the_avatar(parent_entry[0])


def close_then_use(entry):
    avatar = entry[0]
    avatar.close()
    assert avatar.closed
    return refused_in_child(lambda: avatar.render(avatar.new_frame(8, 8, 4)))()


def drop(entry):
    entry.pop()  # the last reference: the child's copy of the entry is freed
    gc.collect()
    return "dropped"


@pytest.mark.parametrize("child_does", [close_then_use, drop], ids=["close", "drop"])
def test_the_child_letting_go_of_the_entry_leaves_the_parents_worker(parent_entry, child_does):
    code, text = in_child(lambda: child_does(parent_entry))
    assert code == 0, text
    assert "closed entry" in text or text == "dropped"
    for _ in range(3):
        assert renders_the_avatar(parent_entry[0])


def test_an_entry_made_in_the_child_renders(parent_entry, samples):
    def work():
        with qx_avatar.Entry(model_dir=samples / "model", mesh_dir=samples / "mesh") as own:
            return renders_the_avatar(own)
    assert in_child(work) == (0, "True")
    assert renders_the_avatar(parent_entry[0])


def test_children_forked_while_another_thread_logs_use_the_library(samples, tmp_path):
    """A thread's failing frames write records all the time, so the fork
    often comes while that thread holds a lock of the record path (the
    binding's queue, the loader's router); each child then makes an entry of
    its own, renders and delivers its records. None may hang on a lock its
    parent's thread held at the fork."""
    missing = tmp_path / "missing"
    busy = qx_avatar.Entry(model_dir=missing, mesh_dir=missing)
    stop = threading.Event()

    def keep_failing():
        frame = np.zeros((8, 8, 3), np.uint8)
        while not stop.is_set():
            with pytest.raises(qx_avatar.RenderError):
                busy.render(frame)

    def child_work():
        with qx_avatar.Entry(model_dir=missing, mesh_dir=missing) as own:
            try:
                own.render(np.zeros((8, 8, 3), np.uint8))
            except qx_avatar.RenderError as error:
                return error.reason
        return "rendered"

    thread = threading.Thread(target=keep_failing)
    thread.start()
    try:
        for _ in range(40):
            code, text = in_child(child_work, timeout=60)
            assert code == 0, text
            assert "model" in text or "config" in text, text
    finally:
        stop.set()
        thread.join()
        busy.close()
