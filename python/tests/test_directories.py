"""Directories as str, bytes or path objects (recording double): the renderer
gets the file system's own bytes, those that are not UTF-8 too."""

import os
import pathlib

import pytest

import qx_avatar
from conftest import DOUBLE_ENTRY


class BytesPath:
    """A path object whose path is bytes."""

    def __init__(self, path: bytes) -> None:
        self.path = path

    def __fspath__(self) -> bytes:
        return self.path


DIRECTORIES = [
    # (what, the argument, the bytes the renderer gets)
    ("str", "/avatars/pendant", b"/avatars/pendant"),
    ("bytes", b"/avatars/pendant", b"/avatars/pendant"),
    ("bytes not UTF-8", b"/avatars/p\xe9ndant\xff", b"/avatars/p\xe9ndant\xff"),
    ("pathlib.Path", pathlib.Path("/avatars/p\u00e9ndant"), "/avatars/p\u00e9ndant".encode()),
    ("path object of bytes", BytesPath(b"/avatars/\xfe"), b"/avatars/\xfe"),
    ("str from os.fsdecode", os.fsdecode(b"/avatars/\xfe"), b"/avatars/\xfe"),
]


@pytest.mark.parametrize("what, directory, expected", DIRECTORIES, ids=[d[0] for d in DIRECTORIES])
def test_a_directory_reaches_the_renderer_as_its_bytes(double, what, directory, expected):
    with qx_avatar.Entry(library=DOUBLE_ENTRY, model_dir=directory, mesh_dir=directory,
                         pendant_dir=directory) as entry:
        entry.render(entry.new_frame(4, 4, 3))
        assert double.load_asset_dirs() == [expected]
        [block] = double.create_blocks()
        assert block.count(expected + b"\0") == 2  # the model and the mesh directory
        entry.update(pendant_dir=directory)  # the same again: nothing to load
        assert double.load_asset_dirs() == [expected]


@pytest.mark.parametrize("library", [os.fsencode(DOUBLE_ENTRY), BytesPath(os.fsencode(DOUBLE_ENTRY))],
                         ids=["bytes", "path object of bytes"])
def test_the_library_path_may_be_bytes(double, library):
    with qx_avatar.Entry(library=library) as entry:
        assert entry.library == str(DOUBLE_ENTRY)
