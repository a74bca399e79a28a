"""qx_avatar.batch on a Dask cluster: one task per chunk, one joining task
per file after its chunks, the progress published by the tasks.

A worker lost in the middle of a task (its process killed, its machine gone)
is Dask's to handle: the scheduler gives the task to another worker, which
renders the chunk again from its start.
"""

from __future__ import annotations

import logging
import os
import uuid
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

from ._batch_plan import Avatar, Job
from ._batch_progress import Progress
from ._batch_tasks import join_chunks, run_chunk_task


@dataclass
class Outcome:
    done: List[str] = field(default_factory=list)
    failed: List[Tuple[str, str]] = field(default_factory=list)


def _reason(error: BaseException) -> str:
    text = str(error).strip()
    if type(error).__name__ == "KilledWorker":
        return "its task was lost with every worker that ran it"
    return text or type(error).__name__


def open_client(scheduler: Optional[str], workers: int):
    """A client of the cluster at `scheduler`, or of a local cluster of
    `workers` processes of one thread each (an entry per process)."""
    from distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    import dask

    # Dask gives its worker processes a malloc trim threshold (and NumPy one
    # thread), which the renderer's worker and ffmpeg children inherit: every
    # frame-sized buffer is then mapped and unmapped anew. The workers here
    # run what an avatar_host process runs, in its environment.
    dask.config.set({"distributed.nanny.pre-spawn-environ": {}})
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR,
                           host="127.0.0.1")
    return Client(cluster), cluster


def run_jobs(client, jobs: List[Job], avatar: Avatar, progress: Progress) -> Outcome:
    from distributed import Sub, as_completed

    topic = f"qx-avatar-batch-{uuid.uuid4().hex}"
    sub = Sub(topic, client=client)
    joins = {}
    for number, job in enumerate(jobs):
        chunk_tasks = [client.submit(run_chunk_task, job, index, avatar, topic, number,
                                     key=f"qx-chunk-{number}-{index}-{topic}", pure=False)
                       for index in range(len(job.chunks))]
        joins[client.submit(join_chunks, job, chunk_tasks, key=f"qx-join-{number}-{topic}",
                            pure=False)] = number
    outcome = Outcome()
    pending = as_completed(list(joins), with_results=False)
    remaining = len(joins)
    while remaining:
        for future in pending.next_batch(block=False):
            remaining -= 1
            number = joins[future]
            job = jobs[number]
            if future.status == "finished":
                frames = future.result()
                outcome.done.append(job.name)
                progress.file_ended(number, f"done: {job.name} ({frames} frames)")
            else:
                reason = _reason(future.exception())
                outcome.failed.append((job.name, reason))
                progress.file_ended(number, f"failed: {job.name}: {reason}")
        try:
            while True:
                job_number, chunk, frames = sub.get(timeout=0.2)
                progress.chunk_frames(job_number, chunk, frames)
        except Exception:  # Sub.get's TimeoutError: nothing more for now
            pass
        progress.draw()
    return outcome


def remove_work_dirs(jobs: List[Job]) -> None:
    """The chunks of files that failed: nothing but whole outputs stays."""
    import shutil

    for job in jobs:
        if os.path.isdir(job.work_dir):
            shutil.rmtree(job.work_dir, ignore_errors=True)
