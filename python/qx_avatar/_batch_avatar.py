"""The avatar folders of qx_avatar.batch: --avatar FILE framed by
avatar_host itself for each frame size, and --follow-face with a model
directory of the user's, as derived folders in the run's work folder.

avatar_host frames a file for the frame's aspect, so each size among the
inputs gets folders of its own; asking avatar_host (--prepare-avatar) keeps
the framing the host's, whatever it comes to be.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from typing import Dict, Optional, Tuple

from ._batch_media import error_tail
from ._batch_plan import Avatar
from ._layout import AVATAR_HOST_FROM_PACKAGE


class AvatarError(Exception):
    """avatar_host refused the avatar, or a folder could not be made."""


def host_program() -> str:
    """The avatar_host of this package's build or install tree, else the
    one on PATH."""
    package_dir = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.normpath(os.path.join(package_dir, AVATAR_HOST_FROM_PACKAGE))
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    found = shutil.which("avatar_host")
    if found is None:
        raise AvatarError(f"--avatar needs avatar_host, which is neither at {beside} nor on PATH")
    return found


def prepare_avatar_file(avatar_file: str, size: Tuple[int, int], folder: str,
                        pendant_dir: Optional[str], follow_face: bool,
                        custom_param: str, library: Optional[str]) -> Avatar:
    """The folders avatar_host --avatar would draw avatar_file with in frames
    of size (width, height), made in folder."""
    width, height = size
    argv = [host_program(), "--avatar", avatar_file, "--avatar-dir", folder,
            "--size", f"{width}x{height}", "--prepare-avatar"]
    if pendant_dir is not None:
        argv += ["--pendant-dir", pendant_dir]
    if follow_face:
        argv.append("--follow-face")
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="surrogateescape", check=False)
    except OSError as error:
        raise AvatarError(f"--avatar: cannot start {argv[0]}: {error.strerror}") from None
    if done.returncode != 0:
        # avatar_host's own words, without its name: "--avatar: ...".
        text = error_tail(done.stderr).replace("avatar_host: ", "")
        raise AvatarError(text if text.startswith("--") else f"--avatar: {text}")
    params = json.loads(done.stdout)
    return Avatar(model_dir=params["model_dir"], mesh_dir=params["mesh_dir"],
                  pendant_dir=params.get("pendant_dir"), custom_param=custom_param,
                  library=library)


def _ini_key(line: str):
    """(section, None) of a section line, (None, key) of a key line, else
    (None, None): config.ini's lines as the renderer reads them."""
    text = line.strip()
    if not text or text[0] in ";#":
        return None, None
    if text.startswith("["):
        end = text.find("]")
        return (text[1:end], None) if end > 0 else (None, None)
    split = min((at for at in (text.find("="), text.find(":")) if at > 0), default=-1)
    return (None, text[:split].strip()) if split > 0 else (None, None)


def _ini_value(line: str) -> str:
    text = line.strip()
    split = min(at for at in (text.find("="), text.find(":")) if at > 0)
    value = text[split + 1:]
    # An inline comment starts at a ';' after whitespace.
    for at in range(1, len(value)):
        if value[at] == ";" and value[at - 1].isspace():
            value = value[:at]
            break
    return value.strip()


def follow_face_model_dir(model_dir: str, folder: str) -> str:
    """A model directory in folder whose config.ini is model_dir's with the
    avatar following the face; the user's folder is only read.

    The user's [tracking] follow and model lines are commented out and set
    again in a section at the end, the landmark model as the renderer
    would find it from the user's folder (a relative name is taken from the
    model directory, which here is another)."""
    source = os.path.join(model_dir, "config.ini")
    try:
        with open(source, "rb") as config:
            text = config.read().decode("utf-8", "surrogateescape")
    except OSError as error:
        raise AvatarError(f"--model-dir: cannot read {source}: {error.strerror}") from None
    lines, section, model = [], "", None
    for line in text.splitlines(keepends=True):
        named, key = _ini_key(line)
        if named is not None:
            section = named
        elif section == "tracking" and key in ("follow", "model"):
            if key == "model":
                model = _ini_value(line)
            line = "; (qx_avatar.batch --follow-face sets this below) " + line
        lines.append(line)
    text = "".join(lines)
    if text and not text.endswith("\n"):
        text += "\n"
    text += "\n; Added by qx_avatar.batch --follow-face\n[tracking]\nfollow = face\n"
    if model:
        text += f"model = {os.path.join(model_dir, model)}\n"
    derived = os.path.join(folder, "model-follow-face")
    try:
        os.makedirs(derived, exist_ok=True)
        with open(os.path.join(derived, "config.ini"), "wb") as config:
            config.write(text.encode("utf-8", "surrogateescape"))
    except OSError as error:
        raise AvatarError(f"--follow-face: cannot write {derived}: {error.strerror}") from None
    return derived


class AvatarFolders:
    """The Avatar of every frame size of a run, made on first use."""

    def __init__(self, base: Avatar, avatar_file: Optional[str], follow_face: bool,
                 work_dir: str) -> None:
        self._base = base
        self._avatar_file = avatar_file
        self._follow_face = follow_face
        self.work_dir = work_dir
        self._sized: Dict[Tuple[int, int], Avatar] = {}
        self._fixed: Optional[Avatar] = None

    def for_size(self, width: int, height: int) -> Avatar:
        if self._avatar_file is None:
            if self._fixed is None:
                avatar = self._base
                if self._follow_face:
                    avatar = Avatar(model_dir=follow_face_model_dir(avatar.model_dir, self.work_dir),
                                    mesh_dir=avatar.mesh_dir, pendant_dir=avatar.pendant_dir,
                                    custom_param=avatar.custom_param, library=avatar.library)
                self._fixed = avatar
            return self._fixed
        key = (width, height)
        if key not in self._sized:
            self._sized[key] = prepare_avatar_file(
                self._avatar_file, key, os.path.join(self.work_dir, f"avatar-{width}x{height}"),
                self._base.pendant_dir, self._follow_face, self._base.custom_param,
                self._base.library)
        return self._sized[key]
