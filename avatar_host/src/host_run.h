// One run of avatar_host: load the entry library, send the parameters, push
// every frame through QXAvatarEntryDoProcess, write it out, summarize.
#pragma once

#include "options.h"

// Returns the exit code: 0 when every frame was rendered, 1 when a frame or
// a parameter text failed, 2 when the input ended inside a frame or the log
// file could not take every record, 130 when an interrupt (Ctrl-C, SIGTERM)
// stopped the run after the frame in hand, its outputs closed. Throws
// HostError (exit code 2) for a library, input or output that is unusable.
int run_host(const Options& options);

// --prepare-avatar: makes the --avatar-dir folders for frames of the
// options' size and prints the parameter text run_host would send, one line
// on standard output. Returns 0; throws HostError (exit code 2) as run_host.
int prepare_avatar(const Options& options);
