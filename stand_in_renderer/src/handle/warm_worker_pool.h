// A few render workers started before any handle asks for one. A new
// worker costs about 30 ms before it can create a handle, most of it the
// driver's start (WarmUpDrawing, backend/draw_backend.h); a host that re-creates its
// handle on a shape change would stall its stream for that long. A handle
// takes a waiting worker instead and only pays for its own create.
//
// The pool holds only workers that no handle has used: a worker is handed
// out once and then belongs to its handle, which ends it, so a handle from
// the pool starts exactly as one with a new worker does. The pool fills
// after the process's first worker handle (a process that never draws
// starts none), holds QX3D_WARM_WORKERS of them (default 1, 0 turns it off,
// at most kMaxWarmWorkers), and is topped up whenever a handle takes one.
// An idle worker that was asked for nothing for QX3D_WARM_IDLE_SECONDS
// (default 60) leaves on its own, and is replaced by the next handle's
// create; one that died otherwise is replaced the same way. The workers end
// with the process: at its exit, and when it dies, by watching it
// (posix_channel.h). A fork child lets go of the parent's idle workers.
#ifndef QX3D_HANDLE_WARM_WORKER_POOL_H
#define QX3D_HANDLE_WARM_WORKER_POOL_H

#include <string>

#include "channel/posix_channel.h"

namespace qx3d {

constexpr int kMaxWarmWorkers = 8;

// How long a worker that was never asked for anything waits before it
// leaves (QX3D_WARM_IDLE_SECONDS, 1 to 3600; default 60).
int WarmWorkerIdleSeconds();

// Hands over an idle worker and the layer memory it was
// started with, preferring one with `threads` rasteriser threads (else the
// closest count). False when none is waiting; dead ones are reaped on the way.
bool TakeWarmWorker(int threads, WorkerProcess* worker, SharedMemory* layer);

// Starts idle workers of `program` with `threads` rasteriser threads until
// the pool holds its size (none when QX3D_WARM_WORKERS is 0).
void RefillWarmWorkers(const std::string& program, int threads);

}  // namespace qx3d

#endif
