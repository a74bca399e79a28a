// The entry library is called from one thread at a time in this module:
// OBS's video thread draws, the filters' worker threads make and close
// avatar sessions. Whoever calls the library holds the turn. The video
// thread only tries for it and lets a frame pass unchanged when a worker has
// it (a worker holds it while a renderer handle starts, hundreds of
// milliseconds for a large avatar), so it never waits.
#pragma once

#include <mutex>

namespace qxavatar_obs {

std::mutex& library_turn();

}  // namespace qxavatar_obs
