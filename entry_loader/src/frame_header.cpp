/*
 * Builds frame records: the shape words in front, zeroed pixel bytes behind them.
 */
#include "entry_loader/frame_header.h"

#include <cstring>

#include "qx_avatar_rc_entry.h"

namespace entry_loader {

void write_frame_header(void* record, int32_t height, int32_t width, int32_t channels) noexcept {
    const QXAvatarFrameHeader header = {height, width, channels};
    // A byte copy, so record needs no int32_t alignment.
    std::memcpy(record, &header, sizeof header);
}

std::vector<uint8_t> make_frame_record(int32_t height, int32_t width, int32_t channels) {
    // Widened before multiplying: with a 64-bit size_t, 30000 * 30000 * 3 = 2700000000 fits,
    // though it exceeds int32_t.
    std::vector<uint8_t> record(QX_AVATAR_FRAME_BYTES_OFFSET + static_cast<size_t>(height) *
                                                                   static_cast<size_t>(width) *
                                                                   static_cast<size_t>(channels),
                                0);
    write_frame_header(record.data(), height, width, channels);
    return record;
}

}  // namespace entry_loader
