/*
 * Turns the two numeric create fields into a CreateOptions; both are checked before the first
 * write, so a refused block leaves *options as it was.
 */
#include "create_options.h"

namespace qx3d {

bool DecodeCreateOptions(uint64_t option_u64, uint32_t option_u32, CreateOptions* options, const char** reason) {
    if (option_u32 > 1) {
        *reason = "option_u32 (block revision) must be 0 or 1";
        return false;
    }
    if ((option_u64 & ~kKnownOptions) != 0) {
        *reason = "option_u64 has reserved bits set (known: 0xf)";
        return false;
    }
    options->animate = (option_u64 & kOptionStill) == 0;
    options->antialiased = (option_u64 & kOptionNoMultisample) == 0;
    // Uses the antialiased value just set: 0xa (bits 1 and 3) leaves multisample false.
    options->multisample = options->antialiased && (option_u64 & kOptionMultisample) != 0;
    options->full_frame_path = (option_u64 & kOptionFullFramePath) != 0;
    return true;
}

}  // namespace qx3d
