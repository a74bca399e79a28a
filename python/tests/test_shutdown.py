"""Interpreter shutdown while a daemon thread renders (stand-in renderer, in
child processes): the process ends cleanly, with its own exit code, whether
the main thread just returns or an atexit handler closes the entry first."""

import pytest

from conftest import run_python

# A daemon thread renders frames one after another; the main thread returns
# once the thread's first frame is done (the next one is under way then).
# argv: the samples folder, then "return" or "atexit close".
DAEMON_RENDERS_AT_EXIT = r"""
import atexit, sys, threading
import qx_avatar

samples, ending = sys.argv[1], sys.argv[2]
avatar = qx_avatar.Entry(model_dir=samples + "/model", mesh_dir=samples + "/mesh",
                         pendant_dir=samples + "/pendants/hat")
frame = avatar.new_frame(720, 1280, 4)
avatar.render(frame)
if ending == "atexit close":
    atexit.register(avatar.close)
rendering = threading.Event()

def render_on():
    try:
        while True:
            avatar.render(frame)
            rendering.set()
    except qx_avatar.ClosedError:
        pass

threading.Thread(target=render_on, daemon=True).start()
rendering.wait()
print("main thread returns", flush=True)
"""


@pytest.mark.parametrize("ending", ["return", "atexit close"])
def test_a_render_in_flight_at_exit_ends_the_process_cleanly(samples, ending):
    child = run_python(DAEMON_RENDERS_AT_EXIT, str(samples), ending)
    assert (child.returncode, child.stdout) == (0, "main thread returns\n"), child.stderr
    assert "terminate called" not in child.stderr
    assert "Traceback" not in child.stderr and "Fatal Python error" not in child.stderr
