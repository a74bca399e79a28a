"""The work folder of one qx_avatar.batch run, in its output folder.

Each run has a folder of its own (its avatar folders, its chunks, every
file before it is renamed into place), so that two runs into one output
folder never touch each other's work. A run holds a lock on the file beside
its folder for as long as it runs; a run that finds such a file unlocked
(its run was killed) removes that folder and file. The lock is taken before
the folder is made and let go after it is removed, so a folder without its
lock file is always a leftover.
"""

from __future__ import annotations

import fcntl
import os
import shutil
import time
import uuid

PREFIX = ".qx_avatar.batch."
_LOCK = ".lock"
_NEW_LOCK = ".lock.new"
# A lock file under its first name this old is a leftover, not one a run is
# about to take.
_NEW_LOCK_AGE_SECONDS = 60


def _try_lock(path: str):
    """An open descriptor of path locked for this process, or None when
    another holds it (or it is gone)."""
    try:
        descriptor = os.open(path, os.O_RDWR)
    except OSError:
        return None
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(descriptor)
        return None
    return descriptor


def remove_if_present(path: str) -> None:
    """Removes a file; one that is already gone is no error."""
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def clear_leftovers(output_dir: str) -> None:
    """Removes the work folders of runs into output_dir that ended without
    removing them (killed); those of runs still going are left alone."""
    try:
        names = os.listdir(output_dir)
    except OSError:
        return
    for name in names:
        if not name.startswith(PREFIX):
            continue
        path = os.path.join(output_dir, name)
        if name.endswith(_NEW_LOCK):
            try:
                old = time.time() - os.stat(path).st_mtime > _NEW_LOCK_AGE_SECONDS
            except OSError:
                continue
            descriptor = _try_lock(path) if old else None
            if descriptor is not None:
                remove_if_present(path)
                os.close(descriptor)
        elif name.endswith(_LOCK):
            descriptor = _try_lock(path)
            if descriptor is not None:
                shutil.rmtree(path[:-len(_LOCK)], ignore_errors=True)
                remove_if_present(path)
                os.close(descriptor)
        elif os.path.isdir(path) and not os.path.exists(path + _LOCK):
            shutil.rmtree(path, ignore_errors=True)


class RunFolder:
    """The locked work folder of this run, made in output_dir."""

    def __init__(self, output_dir: str) -> None:
        clear_leftovers(output_dir)
        while True:
            base = os.path.join(os.path.abspath(output_dir), PREFIX + uuid.uuid4().hex[:12])
            descriptor = os.open(base + _NEW_LOCK, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
            fcntl.flock(descriptor, fcntl.LOCK_EX)
            try:
                # Renamed once locked: another run's clearing never takes a
                # lock file that its run has not locked yet for a leftover.
                os.rename(base + _NEW_LOCK, base + _LOCK)
                break
            except FileNotFoundError:
                os.close(descriptor)
        self._descriptor = descriptor
        self.path = base
        try:
            os.mkdir(self.path)
        except OSError:
            remove_if_present(base + _LOCK)
            os.close(descriptor)
            raise

    def job_dir(self, number: int) -> str:
        """The chunks and temporary files of the run's file `number`: named
        by number, whatever characters the file's name has."""
        return os.path.join(self.path, f"file-{number:05d}")

    def avatar_dir(self) -> str:
        return os.path.join(self.path, "avatar")

    def remove(self) -> None:
        if self._descriptor is None:
            return
        shutil.rmtree(self.path, ignore_errors=True)
        remove_if_present(self.path + _LOCK)
        os.close(self._descriptor)
        self._descriptor = None
