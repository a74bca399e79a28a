"""Where the entry library is found when Entry is given no ``library``."""

from __future__ import annotations

import os

from ._errors import LibraryError
from ._layout import ENTRY_LIBRARY_FROM_PACKAGE


def default_library() -> str:
    """The entry library of the build or install tree this package belongs to."""
    package_dir = os.path.dirname(os.path.abspath(__file__))
    path = os.path.normpath(os.path.join(package_dir, ENTRY_LIBRARY_FROM_PACKAGE))
    if not os.path.isfile(path):
        raise LibraryError(f"no entry library at {path}, where this package's tree keeps it; "
                           "give Entry(library=PATH)")
    return path
