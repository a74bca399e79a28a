"""An Entry in an os.fork() child (stand-in renderer): the renderer and its
render worker belong to the process that made the entry. The child's uses
raise ClosedError, its close() and its dropping the entry only forget it, and
the parent's entry renders on as before; an Entry the child makes works."""

import gc
import os
import traceback

import numpy as np
import pytest

import qx_avatar


def in_child(work):
    """Runs work() in a fork child; returns its exit code and what it wrote
    to the pipe (work's result, or the traceback of what it raised)."""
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
    with os.fdopen(read_end) as pipe:
        text = pipe.read()
    _, status = os.waitpid(pid, 0)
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
