"""The exceptions of qx_avatar; the extension raises them through make_error."""

from __future__ import annotations

from typing import List, Sequence, Tuple

from . import _records


class Error(Exception):
    """Base of every qx_avatar error.

    ``code`` is the library's result code (0 where there is none), ``reason``
    the messages of the failure records that the call wrote, and ``records``
    every record text of the call.
    """

    def __init__(self, message: str, code: int = 0, reason: str = "",
                 records: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.code = code
        self.reason = reason
        self.records: List[str] = list(records)


class LibraryError(Error, OSError):
    """The entry library cannot be found or loaded, or is not the entry library."""


class RenderError(Error):
    """The library failed to render a frame (QXAvatarEntryDoProcess did not return 0)."""


class ParamError(Error, ValueError):
    """The library refused a parameter text (QXAvatarEntryUpdateRuntimeParam returned 12)."""


class ClosedError(Error, ValueError):
    """The entry was used after close(), or in another process than the one
    that made it (a fork child: the renderer is the parent's)."""


def make_error(kind: str, code: int, message: str,
               records: Sequence[Tuple[int, str, tuple]]) -> Error:
    texts = [text for _, text, _ in records]
    reason = _records.failure_reason(records)
    because = f": {reason}" if reason else ""
    if kind == "render":
        return RenderError(f"render failed (code {code}){because}", code, reason, texts)
    if kind == "params":
        return ParamError(f"parameter text refused (code {code}){because}", code, reason, texts)
    if kind == "init":
        return Error(f"the entry library could not create an instance (code {code}){because}",
                     code, reason, texts)
    if kind == "closed":
        return ClosedError(f"{message} on a closed entry")
    if kind == "foreign":
        return ClosedError(message)
    return LibraryError(message)
