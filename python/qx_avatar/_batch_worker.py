"""A plug-in of the worker processes of qx_avatar.batch's local cluster.

The workers share the terminal's process group with the batch, so Ctrl-C
reaches each of them, and each would print a traceback of its event loop.
They ignore it: the batch hears it, says so in one line and closes the
cluster, which ends the workers. Workers of a cluster of the user's
(--scheduler) are left as they are.
"""

from __future__ import annotations

import signal

from distributed import WorkerPlugin


class IgnoreCtrlC(WorkerPlugin):
    name = "qx-avatar-batch-ignore-ctrl-c"

    def setup(self, worker) -> None:
        # In the worker process's main thread, where its event loop runs.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
