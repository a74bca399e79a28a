// Size and layout of the frames of one run: rows top first, tightly packed,
// channels bytes per pixel (3 RGB, 4 RGBA).
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameFormat {
    int width = 1280;
    int height = 720;
    int channels = 3;

    // Sizes are validated to at most kMaxSide a side, so this cannot overflow.
    size_t byte_count() const {
        return static_cast<size_t>(width) * static_cast<size_t>(height) *
               static_cast<size_t>(channels);
    }
};

constexpr int kMaxSide = 8192;
