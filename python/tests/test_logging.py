"""The library's records in the logger qx_avatar, from the calling thread and
from a renderer thread of its own (recording double)."""

import ctypes
import logging

import pytest

import qx_avatar
from conftest import DOUBLE_ENTRY


@pytest.fixture
def caught(caplog):
    caplog.set_level(logging.DEBUG, logger="qx_avatar")
    return caplog


def of_qx(caught):
    return [record for record in caught.records if record.name == "qx_avatar"]


def test_records_of_a_call_arrive_when_it_returns(double, caught):
    with qx_avatar.Entry(library=DOUBLE_ENTRY, custom_param="from-pytest"):
        init = [r for r in of_qx(caught) if "custom_param:from-pytest" in r.getMessage()]
        assert len(init) == 1
        record = init[0]
        assert record.levelno == logging.INFO and record.qx_level == 1
        assert record.qx_record.endswith("\r\n") and "|from-pytest" not in record.getMessage()
        assert record.qx_function == "QXAvatarEntryInit"
        assert record.getMessage() == "QXAvatarEntryInit: init, custom_param:from-pytest"
        assert isinstance(record.qx_thread, int)


def test_a_failure_record_is_an_error(double_entry, caught):
    with pytest.raises(qx_avatar.ParamError):
        double_entry.update_params("{nope")
    errors = [r for r in of_qx(caught) if r.levelno == logging.ERROR]
    assert [r.qx_level for r in errors] == [3]
    assert "parse the usr data failed" in errors[0].getMessage()


@pytest.mark.parametrize("line, level", [
    ("QX3DAvatar|ERROR|render|error 10 gl-failure: frame 3", logging.ERROR),
    ("QX3DAvatar|WARN|load_asset|a warning", logging.WARNING),
    ("QX3DAvatar|INFO|create_handle|handle 0x1 created", logging.INFO),
    ("not a renderer line |ERROR| at all", logging.INFO),
    ("not a renderer line |WARN| at all", logging.INFO),
])
def test_renderer_lines_are_errors_or_warnings_by_their_text(double, double_entry, caught, line, level):
    assert double.lib.qxd_emit_log(line.encode()) == 0
    qx_avatar.flush_records()
    found = [r for r in of_qx(caught) if r.qx_renderer_line == line]
    assert [r.levelno for r in found] == [level]
    assert found[0].qx_level == 1
    assert found[0].getMessage().endswith(": " + line)


def test_records_of_a_renderer_thread_wait_for_the_next_call(double, double_entry, caught):
    thread_id = ctypes.c_uint32()
    line = b"QX3DAvatar|ERROR|worker|error 11 internal: from its own thread"
    assert double.lib.qxd_emit_log_on_own_thread(line, ctypes.byref(thread_id)) == 0
    assert not [r for r in of_qx(caught) if "from its own thread" in r.getMessage()]
    double_entry.render(double_entry.new_frame(4, 4, 3))
    found = [r for r in of_qx(caught) if "from its own thread" in r.getMessage()]
    assert len(found) == 1 and found[0].levelno == logging.ERROR
    assert found[0].qx_thread == thread_id.value


def test_a_full_queue_drops_the_oldest_and_says_so(double, double_entry, caught):
    for index in range(5000):
        double.lib.qxd_emit_log(f"QX3DAvatar|INFO|flood|line {index}".encode())
    qx_avatar.flush_records()
    messages = [r.getMessage() for r in of_qx(caught)]
    assert "904 log records of the entry library were dropped: the queue was full" in messages
    assert messages[-1].endswith("line 4999")
    assert not any(m.endswith("line 903") for m in messages)


def test_a_record_cut_at_the_length_limit_is_delivered(double, double_entry, caught):
    double.lib.qxd_emit_log(b"QX3DAvatar|INFO|long|" + b"x" * 12000)
    qx_avatar.flush_records()
    record = [r for r in of_qx(caught) if "QX3DAvatar|INFO|long|" in r.getMessage()][0]
    assert not record.qx_record.endswith("\r\n")
    assert len(record.qx_record) == 10239


def test_a_failing_handler_is_reported_and_the_other_records_arrive(double, double_entry, caught,
                                                                    monkeypatch):
    class FailOnFirst(logging.Handler):
        def emit(self, record):
            if "first" in record.getMessage():
                raise RuntimeError("the handler failed")

    unraisable = []
    monkeypatch.setattr("sys.unraisablehook", unraisable.append)
    handler = FailOnFirst()
    logging.getLogger("qx_avatar").addHandler(handler)
    try:
        for line in (b"QX3DAvatar|INFO|worker|first", b"QX3DAvatar|INFO|worker|second"):
            double.lib.qxd_emit_log(line)
        double_entry.render(double_entry.new_frame(4, 4, 3))
    finally:
        logging.getLogger("qx_avatar").removeHandler(handler)
    assert [type(u.exc_value) for u in unraisable] == [RuntimeError]
    assert "delivering log records" in str(unraisable[0].object)
    assert any(r.getMessage().endswith("worker|second") for r in of_qx(caught))


def test_failures_reach_standard_error_without_logging_set_up():
    from conftest import RENDERER_DRAWS, SAMPLES, run_python
    if not RENDERER_DRAWS or not (SAMPLES / "model" / "config.ini").is_file():
        pytest.skip("this build's renderer does not draw, or there is no sample avatar")
    code = """if True:
        import sys, qx_avatar
        samples = sys.argv[1]
        with qx_avatar.Entry(model_dir=samples + "/model", mesh_dir=samples + "/mesh") as entry:
            frame = entry.new_frame(48, 64, 3)
            entry.render(frame)
            print("rendered", file=sys.stderr, flush=True)
            entry.update(pendant_dir=samples + "/pendants/mistyped")
            entry.render(frame)
    """
    run = run_python(code, str(SAMPLES))
    assert run.returncode == 0, run.stderr
    # Nothing before the failure (the INFO records stay quiet); the missing
    # folder named after it.
    before, after = run.stderr.split("rendered\n")
    assert before == ""
    assert "pendants/mistyped/params.json: No such file or directory" in after
