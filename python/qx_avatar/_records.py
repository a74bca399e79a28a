"""The entry library's log records, as the logger ``qx_avatar`` receives them.

A record is ``"Www Mmm dd hh:mm:ss yyyy\\n|tag|thread|file:line|function|message\\r\\n"``;
the extension reads it into its fields with the entry loader, as every host
of the library does, and hands both to :func:`deliver`. Level 3 records are
failures; the renderer's own lines arrive at level 1 with the message
``"qx_avatar:<renderer line>"`` and are failures when the renderer line's
level is ``ERROR``, warnings when it is ``WARN``.
"""

from __future__ import annotations

import logging
from dataclasses import dataclass
from typing import Optional, Sequence, Tuple

logger = logging.getLogger("qx_avatar")
# No handler of the package's own: an application that sets logging up gets
# the records where it says; one that does not gets the warnings and
# failures on standard error (logging's last resort), so that a pendant or
# model folder that is not there is seen without any set-up.

LIBRARY_FAILURE_LEVEL = 3


@dataclass(frozen=True)
class RecordFields:
    """The fields of one record; ``message`` is the whole text when it has no fields.

    ``renderer_line`` is the message after ``"qx_avatar:"`` for a renderer
    line, ``renderer_level`` its level (``"error"``, ``"warning"``, ``"info"``,
    ``"debug"``) when it has one of the renderer's.
    """

    time: str
    tag: str
    thread: Optional[int]
    location: str
    function: str
    message: str
    renderer_line: Optional[str]
    renderer_level: Optional[str]


def is_failure(level: int, fields: RecordFields) -> bool:
    """Level 3, or a renderer line of level ERROR."""
    return level == LIBRARY_FAILURE_LEVEL or fields.renderer_level == "error"


def python_level(level: int, fields: RecordFields) -> int:
    if is_failure(level, fields):
        return logging.ERROR
    if fields.renderer_level == "warning":
        return logging.WARNING
    return logging.INFO


def failure_reason(records: Sequence[Tuple[int, str, tuple]]) -> str:
    """The messages of the failure records among records (level, text, fields), joined by "; "."""
    reasons = []
    for level, _, read in records:
        fields = RecordFields(*read)
        if is_failure(level, fields):
            reasons.append(fields.renderer_line if fields.renderer_line is not None else fields.message)
    return "; ".join(reasons)


def deliver_dropped(dropped: int) -> None:
    """Called by the extension before the records of a queue that overflowed."""
    logger.warning("%d log records of the entry library were dropped: the queue was full", dropped)


def deliver(level: int, text: str, read: tuple) -> None:
    """Called by the extension, with the GIL, for each record queued by a library call;
    read holds the record's fields, in the order of :class:`RecordFields`."""
    fields = RecordFields(*read)
    py_level = python_level(level, fields)
    if not logger.isEnabledFor(py_level):
        return
    shown = fields.renderer_line if fields.renderer_line is not None else fields.message
    # The function's own name: the namespaces and class add nothing in a log line.
    function = fields.function.rsplit("::", 1)[-1]
    logger.log(py_level, "%s: %s" if function else "%s%s", function, shown,
               extra={"qx_level": level, "qx_record": text, "qx_tag": fields.tag,
                      "qx_thread": fields.thread, "qx_location": fields.location,
                      "qx_function": fields.function, "qx_renderer_line": fields.renderer_line})
