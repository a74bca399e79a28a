"""The installed tree: cmake --install into a scratch prefix, then Debian's
Python imports qx_avatar from there alone and renders one frame with the
installed library and samples."""

import os
import subprocess
import sys

import pytest

from conftest import BUILD, RENDERER_DRAWS

CHECK = r"""
import os, sys
import numpy as np, qx_avatar
prefix = sys.argv[1]
assert qx_avatar.__file__.startswith(prefix), qx_avatar.__file__
samples = os.path.join(prefix, "share", "qx_avatar_rc_entry", "samples")
with qx_avatar.Entry(model_dir=os.path.join(samples, "model"), mesh_dir=os.path.join(samples, "mesh"),
                     pendant_dir=os.path.join(samples, "pendants", "hat")) as avatar:
    assert avatar.library.startswith(prefix), avatar.library
    frame = avatar.new_frame(96, 160, 4)
    avatar.render(frame)
print("changed", int(frame.any(axis=2).sum()))
"""


def test_installed_package_imports_and_renders(tmp_path):
    if not RENDERER_DRAWS:
        pytest.skip("this build's renderer does not draw")
    prefix = tmp_path / "prefix"
    install = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)],
                             capture_output=True, text=True)
    assert install.returncode == 0, install.stdout + install.stderr
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "qx_avatar" / "__init__.py").is_file()
    # Nothing of the build tree may help: not its PYTHONPATH, not the loader's path.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    run = subprocess.run([sys.executable, "-c", CHECK, str(prefix)], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    changed = int(run.stdout.split()[-1])
    assert changed > 96 * 160 // 20
