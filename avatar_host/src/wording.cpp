/*
 * Joins a count to its noun; only 1 takes the singular, so zero gives "0 frames".
 */
#include "wording.h"

std::string counted(int64_t count, const std::string& singular, const std::string& plural) {
    const std::string& noun = count == 1 ? singular : (plural.empty() ? singular + "s" : plural);
    return std::to_string(count) + " " + noun;
}
