/*
 * Hands every caller the same mutex, built thread-safely on first use.
 */
#include "library_turn.h"

namespace qxavatar_obs {

std::mutex& library_turn() {
    static std::mutex turn;
    return turn;
}

}  // namespace qxavatar_obs
