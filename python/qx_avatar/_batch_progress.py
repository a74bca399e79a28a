"""The progress line and the closing summary of qx_avatar.batch.

On a terminal one line is redrawn: all frames done of all frames, then the
files in hand with theirs. Elsewhere (a log file, a pipe) only a line per
file that ends is written, so a log is not filled with redraws.
"""

from __future__ import annotations

import shutil
import sys
from typing import Dict, List, Tuple


class Progress:
    def __init__(self, totals: Dict[int, Tuple[str, int]], stream=None) -> None:
        self._stream = stream or sys.stderr
        self._totals = totals                     # job -> (name, frames)
        self._chunks: Dict[Tuple[int, int], int] = {}
        self._ended: Dict[int, bool] = {}
        self._live = hasattr(self._stream, "isatty") and self._stream.isatty()
        self._drawn = False

    def chunk_frames(self, job: int, chunk: int, done: int) -> None:
        # A chunk's count is its total so far: one started again counts anew.
        self._chunks[(job, chunk)] = done

    def _done(self, job: int) -> int:
        return min(sum(n for (j, _), n in self._chunks.items() if j == job), self._totals[job][1])

    def file_ended(self, job: int, text: str) -> None:
        self._ended[job] = True
        if job in self._totals:
            name, frames = self._totals[job]
            self._chunks = {key: n for key, n in self._chunks.items() if key[0] != job}
            self._chunks[(job, -1)] = frames
        self._clear()
        self._stream.write(text + "\n")
        self.draw()

    def _clear(self) -> None:
        if self._live and self._drawn:
            self._stream.write("\r\x1b[K")
            self._drawn = False

    def draw(self) -> None:
        if not self._live or not self._totals:
            return
        total = sum(frames for _, frames in self._totals.values())
        done = sum(self._done(job) for job in self._totals)
        width = shutil.get_terminal_size((80, 24)).columns
        bar_width = 24
        filled = bar_width * done // total if total else bar_width
        line = f"[{'#' * filled}{'.' * (bar_width - filled)}] {done}/{total} frames"
        for job, (name, frames) in self._totals.items():
            if not self._ended.get(job) and self._done(job) > 0:
                line += f"  {name} {self._done(job)}/{frames}"
        self._stream.write("\r" + line[:max(width - 1, 10)] + "\x1b[K")
        self._stream.flush()
        self._drawn = True

    def close(self) -> None:
        self._clear()
        self._stream.flush()


def summary(done: List[str], failed: List[Tuple[str, str]], skipped: List[str]) -> str:
    lines = [f"{len(done)} done, {len(failed)} failed, {len(skipped)} skipped"]
    lines += [f"failed: {name}: {reason}" for name, reason in failed]
    lines += [f"skipped (its output exists; --force redoes it): {name}" for name in skipped]
    return "\n".join(lines)
