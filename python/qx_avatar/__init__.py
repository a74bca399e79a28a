"""Draws a 3D avatar into video frames held in NumPy arrays, in place.

    import numpy as np, qx_avatar
    with qx_avatar.Entry(model_dir=..., mesh_dir=..., pendant_dir=...) as avatar:
        frame = avatar.new_frame(720, 1280, 4)   # its memory is a frame record
        frame[:] = background
        avatar.render(frame)                      # in place, without a copy
        avatar.update(pendant_dir=...)

``render`` takes any C-contiguous, writeable uint8 array of shape (H, W, 3|4):
arrays from ``new_frame`` go to the library as they are, others are copied
into a record of the entry's and back. The GIL is released around every
library call; calls on one entry are serialised, entries on other threads
render at the same time. The library's log records go to the logger
``qx_avatar``; without a logging set-up its warnings and failures (a
pendant or model folder that is not there) reach standard error.
"""

from __future__ import annotations

import atexit
import json
import os
from typing import Optional, Union

import numpy as np

from ._errors import ClosedError, Error, LibraryError, ParamError, RenderError
from . import _records
from ._qx_avatar import _Entry, flush_records, frame_record_address, new_frame
from ._layout import VERSION as __version__
from ._library import default_library

__all__ = ["__version__", "Entry", "new_frame", "frame_record_address", "flush_records", "default_library",
           "Error", "LibraryError", "RenderError", "ParamError", "ClosedError"]

# A directory or file: str, bytes (the file system's own bytes, as os.fsdecode
# takes them) or a path object of either.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# Records of the renderer's own threads that came after the last call.
atexit.register(flush_records)


def _param_text(model_dir: Optional[PathArg], mesh_dir: Optional[PathArg],
                pendant_dir: Optional[PathArg]) -> Optional[str]:
    # Bytes that are not UTF-8 decode to surrogates (os.fsdecode) and are
    # encoded back to the same bytes by update_params.
    members = {name: os.fsdecode(value) for name, value in
               (("model_dir", model_dir), ("mesh_dir", mesh_dir), ("pendant_dir", pendant_dir))
               if value is not None}
    return json.dumps(members, ensure_ascii=False) if members else None


class Entry(_Entry):
    """One entry instance of the entry library: renders the avatar into frames.

    Parameters (keyword only):
        model_dir, mesh_dir, pendant_dir: the avatar's directories (str,
            bytes or path objects, as os.fsdecode takes them), handed to
            the library at once (see update()); the renderer is created by
            the first frame that finds model and mesh directory set (a frame
            before that raises RenderError).
        custom_param: a text for the library's init record (any length, no NUL).
        library: the entry library to load; by default the one of the build
            or install tree that this package belongs to.

    Use it as a context manager, or call close(). Calls on one entry are
    serialised; use one entry per thread to render on several at once. An
    entry belongs to the process that made it: in a fork child its calls
    raise ClosedError and close() only forgets it; make a new Entry there.
    """

    def __init__(self, *, model_dir: Optional[PathArg] = None, mesh_dir: Optional[PathArg] = None,
                 pendant_dir: Optional[PathArg] = None, custom_param: str = "",
                 library: Optional[PathArg] = None) -> None:
        path = os.fsencode(library if library is not None else default_library())
        super().__init__(path, custom_param)
        text = _param_text(model_dir, mesh_dir, pendant_dir)
        if text is not None:
            try:
                self.update_params(text)
            except BaseException:
                self.close()
                raise

    def __enter__(self) -> "Entry":
        if self.closed:
            raise ClosedError("with on a closed entry")
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<qx_avatar.Entry {state}, library {self.library!r}>"

    def new_frame(self, height: int, width: int, channels: int = 4) -> np.ndarray:
        """A zero-filled (height, width, channels) uint8 array that render() takes without a copy."""
        if self.closed:
            raise ClosedError("new_frame on a closed entry")
        return new_frame(height, width, channels)

    def update(self, *, model_dir: Optional[PathArg] = None, mesh_dir: Optional[PathArg] = None,
               pendant_dir: Optional[PathArg] = None) -> None:
        """Sets the directories given (the others stay as they are).

        A new model or mesh directory makes the next frame create the
        renderer anew; a new pendant directory is loaded into it at once.
        """
        text = _param_text(model_dir, mesh_dir, pendant_dir)
        if text is None:
            raise TypeError("update() needs at least one of model_dir, mesh_dir, pendant_dir")
        self.update_params(text)

    def update_params(self, text: Union[str, bytes]) -> None:
        """Hands a JSON parameter text to the library as it is.

        Raises ParamError (code 12, with the library's reason) when the
        library refuses it, ValueError for a text with a NUL character.
        """
        if isinstance(text, str):
            data = text.encode("utf-8", "surrogateescape")
        elif isinstance(text, (bytes, bytearray, memoryview)):
            data = bytes(text)
        else:
            raise TypeError(f"the parameter text must be str or bytes, not {type(text).__name__}")
        super().update_params(data)
