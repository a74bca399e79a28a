// The frame record that QXAvatarEntryDoProcess reads: three 32-bit shape
// words (rows, pixels a row, channels), then at QX_AVATAR_FRAME_BYTES_OFFSET
// the pixels, rendered in place.
#pragma once

#include <cstdint>
#include <vector>

#include "entry_loader/export.h"

namespace entry_loader {

// Writes the shape words at the start of record.
ENTRY_LOADER_API void write_frame_header(void* record, int32_t height, int32_t width,
                                         int32_t channels) noexcept;

// A zero-filled record with its shape words, room for height * width *
// channels bytes of pixels.
ENTRY_LOADER_API std::vector<uint8_t> make_frame_record(int32_t height, int32_t width,
                                                        int32_t channels);

}  // namespace entry_loader
