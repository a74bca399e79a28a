"""qx_avatar.batch on a Dask cluster: one task per file, or one per chunk
and a joining task after them, the progress sent by the tasks as events.

A worker lost in the middle of a task (its process killed, its machine gone)
is Dask's to handle: the scheduler gives the task to another worker, which
renders the chunk again from its start.
"""

from __future__ import annotations

import logging
import queue
import uuid
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

from ._batch_plan import Job
from ._batch_progress import Progress
from ._batch_tasks import join_chunks, run_chunk_task, run_whole_task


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

    dask.config.set({
        # Dask gives its worker processes a malloc trim threshold (and NumPy
        # one thread), which the renderer's worker and ffmpeg children
        # inherit: every frame-sized buffer is then mapped and unmapped anew.
        # The workers here run what an avatar_host process runs, in its
        # environment.
        "distributed.nanny.pre-spawn-environ": {},
        # Worker processes forked from a server that has imported Dask start
        # and stop sooner than ones that start a new interpreter each.
        "distributed.worker.multiprocessing-method": "forkserver",
        # The statistical profiler samples the task's thread 100 times a
        # second, taking the GIL from the frame loop each time; nothing
        # here reads its profiles.
        "distributed.worker.profile.enabled": False,
    })
    # memory_limit=0: no memory monitor polling each worker ten times a
    # second; a worker holds a frame or two and its entry, nothing to spill.
    # The scheduler serves HTTP (its health and metrics) even without a
    # dashboard, on port 8787 unless told: on a free port instead, so that
    # runs side by side (or another cluster) do not each warn that 8787 is
    # taken.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           memory_limit=0, dashboard_address=None, silence_logs=logging.ERROR,
                           host="127.0.0.1", scheduler_kwargs={"dashboard_address": ":0"})
    client = Client(cluster)
    # Ctrl-C is the batch's to handle (_batch_worker.py); a worker that
    # replaces a lost one gets the plug-in too.
    from ._batch_worker import IgnoreCtrlC

    client.register_worker_plugin(IgnoreCtrlC())
    return client, cluster


def worker_count(client) -> int:
    """The threads of the cluster's workers: how many tasks run at once."""
    return max(1, sum(client.nthreads().values()))


def _submit(client, jobs: List[Job], topic: str) -> dict:
    """One task per file of one chunk; one per chunk and a joining task after
    them for a file split into chunks. Returns {the file's last task: job number}."""
    last = {}
    for number, job in enumerate(jobs):
        if len(job.chunks) == 1:
            future = client.submit(run_whole_task, job, topic, number,
                                   key=f"qx-whole-{number}-{topic}", pure=False)
        else:
            chunk_tasks = [client.submit(run_chunk_task, job, index, topic, number,
                                         key=f"qx-chunk-{number}-{index}-{topic}", pure=False)
                           for index in range(len(job.chunks))]
            future = client.submit(join_chunks, job, chunk_tasks, key=f"qx-join-{number}-{topic}",
                                   pure=False)
        last[future] = number
    return last


def run_jobs(client, jobs: List[Job], progress: Progress) -> Outcome:
    topic = f"qx-avatar-batch-{uuid.uuid4().hex}"
    # Progress events and finished files meet in one queue, so the loop
    # below wakes for either at once, without polling.
    events: "queue.Queue[Tuple[str, object]]" = queue.Queue()
    client.subscribe_topic(topic, lambda event: events.put(("frames", event[1])))
    try:
        last = _submit(client, jobs, topic)
        for future in last:
            future.add_done_callback(lambda done: events.put(("file", done)))
        outcome = Outcome()
        remaining = len(last)
        while remaining:
            try:
                kind, item = events.get(timeout=0.5)   # a bound, so that Ctrl-C is seen
            except queue.Empty:
                continue
            if kind == "frames":
                job_number, chunk, frames = item
                progress.chunk_frames(job_number, chunk, frames)
                progress.draw()
                continue
            remaining -= 1
            number = last[item]
            job = jobs[number]
            if item.status == "finished":
                frames = item.result()
                outcome.done.append(job.name)
                progress.file_ended(number, f"done: {job.name} ({frames} frames)")
            else:
                reason = _reason(item.exception())
                outcome.failed.append((job.name, reason))
                progress.file_ended(number, f"failed: {job.name}: {reason}")
        return outcome
    finally:
        client.unsubscribe_topic(topic)


