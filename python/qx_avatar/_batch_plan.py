"""The work of qx_avatar.batch: each input file is one job of one or more
chunks of frames, each chunk starting at a keyframe, rendered by one task.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import List, Optional

from ._batch_media import VideoFacts


@dataclass
class Avatar:
    """The parameter directories each task's entry is given."""
    model_dir: Optional[str]
    mesh_dir: Optional[str]
    pendant_dir: Optional[str] = None
    custom_param: str = ""
    library: Optional[str] = None


@dataclass
class Chunk:
    first: int                  # the chunk's first frame in the file
    frames: int
    start_time: Optional[str]   # its keyframe's time; None for the file's start


@dataclass
class Job:
    source: str
    output: str
    work_dir: str               # the chunks' files, removed once joined
    facts: VideoFacts
    lossless: bool
    avatar: Avatar              # for --avatar, framed for this file's frame size
    follow_face: bool = False   # the avatar follows the face in the frames
    chunks: List[Chunk] = field(default_factory=list)

    @property
    def name(self) -> str:
        return os.path.basename(self.source)


def split_at_keyframes(facts: VideoFacts, chunk_frames: int) -> List[Chunk]:
    """Chunks of about chunk_frames frames, each beginning at a keyframe.

    A file of a varying rate is one chunk: its frame numbers at the constant
    output rate need not match its packets, so it is read whole."""
    if not facts.constant_rate or chunk_frames <= 0 or facts.frames <= chunk_frames:
        return [Chunk(0, facts.frames, None)]
    starts = [0]
    for key in facts.keyframes:
        if key - starts[-1] >= chunk_frames:
            starts.append(key)
    times = dict(zip(facts.keyframes, facts.keyframe_times))
    chunks = []
    for number, first in enumerate(starts):
        end = starts[number + 1] if number + 1 < len(starts) else facts.frames
        chunks.append(Chunk(first, end - first, None if first == 0 else times[first]))
    return chunks
