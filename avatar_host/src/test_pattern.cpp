/*
 * Fills an image with a vertical colour gradient crossed by diagonal stripes that move with the
 * frame number, so equal arguments give equal pixels.
 */
#include "test_pattern.h"

void draw_test_pattern(uint8_t* pixels, int width, int height, int channels, int64_t frame) {
    constexpr int kStripe = 48;
    // Goes from 0 to 93 in steps of 3, then wraps after one light and one dark stripe, so the
    // picture repeats every 32 frames without a jump.
    const int shift = static_cast<int>((frame * 3) % (2 * kStripe));
    for (int y = 0; y < height; ++y) {
        // Dusky blue at the top to teal at the bottom.
        const int t = height > 1 ? y * 255 / (height - 1) : 0;
        const int r = 28 + t * 20 / 255;
        const int g = 36 + t * 80 / 255;
        const int b = 72 + t * 40 / 255;
        uint8_t* row = pixels + static_cast<int64_t>(y) * width * channels;
        for (int x = 0; x < width; ++x) {
            const bool light = ((x + y + shift) / kStripe) % 2 == 0;
            const int lift = light ? 14 : 0;
            uint8_t* px = row + static_cast<int64_t>(x) * channels;
            px[0] = static_cast<uint8_t>(r + lift);
            px[1] = static_cast<uint8_t>(g + lift);
            px[2] = static_cast<uint8_t>(b + lift);
            if (channels == 4) px[3] = 255;
        }
    }
}
