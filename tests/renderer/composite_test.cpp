// CompositeRegion's vector code against the pixel-at-a-time reference, byte
// for byte: every alpha value with colours below, at and above it (a layer
// colour over its alpha is clamped, a clear pixel's colour is ignored), runs
// of clear and opaque pixels (the fast paths) beside mixed ones, RGB and RGBA
// frames, widths that leave 1 to 3 pixels after the groups of four, regions at
// the frame's corners and inside it, in place and into another buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/composite.h"

namespace {

using qx3d::FrameShape;
using qx3d::PixelRect;

// What a layer pixel's alpha is, per group of four pixels: all clear, all
// opaque, or any of the 256 values.
enum class Run { kClear, kOpaque, kMixed };

std::vector<uint8_t> Layer(const PixelRect& rect, bool mixed_only, std::mt19937& random) {
    std::vector<uint8_t> layer(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height) * 4);
    std::uniform_int_distribution<int> byte(0, 255), run(0, 2);
    Run mode = Run::kMixed;
    for (size_t pixel = 0; pixel < layer.size() / 4; ++pixel) {
        if (pixel % 4 == 0 && !mixed_only) mode = static_cast<Run>(run(random));
        uint8_t* p = &layer[pixel * 4];
        const int alpha = mode == Run::kClear ? 0 : mode == Run::kOpaque ? 255 : static_cast<int>(pixel % 256);
        p[3] = static_cast<uint8_t>(alpha);
        for (int c = 0; c < 3; ++c) {
            // Mostly valid premultiplied colour (at most alpha), sometimes over it.
            const int colour = byte(random);
            p[c] = static_cast<uint8_t>(colour % 8 == 0 ? colour : (alpha == 0 ? 0 : colour % (alpha + 1)));
        }
    }
    return layer;
}

std::vector<uint8_t> Noise(size_t bytes, std::mt19937& random) {
    std::vector<uint8_t> v(bytes);
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : v) b = static_cast<uint8_t>(byte(random));
    return v;
}

TEST(CompositeTest, VectorCodeMatchesThePixelAtATimeReference) {
    struct Case {
        int frame_width, frame_height;
        PixelRect rect;
        bool mixed_only = false;  // every alpha in turn, no clear or opaque runs
    };
    const Case cases[] = {
        {1, 1, {0, 0, 1, 1}},           {7, 3, {0, 0, 7, 3}},           {40, 30, {3, 2, 33, 17}},
        {40, 30, {39, 0, 1, 30}},       {40, 30, {0, 29, 40, 1}},       {64, 48, {30, 20, 34, 28}},
        {64, 64, {1, 1, 62, 62}},       {300, 8, {5, 0, 258, 8}},       {9, 9, {2, 2, 6, 5}},
        {259, 6, {0, 0, 259, 6}, true}, {131, 9, {2, 1, 129, 8}, true},
    };
    std::mt19937 random(20261224);
    for (const Case& c : cases) {
        for (int channels : {3, 4}) {
            for (bool in_place : {true, false}) {
                SCOPED_TRACE(std::to_string(c.frame_width) + "x" + std::to_string(c.frame_height) + "x" +
                             std::to_string(channels) + " rect " + std::to_string(c.rect.x) + "," +
                             std::to_string(c.rect.y) + " " + std::to_string(c.rect.width) + "x" +
                             std::to_string(c.rect.height) + (in_place ? " in place" : " into another buffer"));
                FrameShape shape;
                shape.width = c.frame_width;
                shape.height = c.frame_height;
                shape.channels = channels;
                const size_t bytes = static_cast<size_t>(shape.ByteCount());
                const std::vector<uint8_t> layer = Layer(c.rect, c.mixed_only, random);
                const std::vector<uint8_t> background = Noise(bytes, random);
                const std::vector<uint8_t> output_before = Noise(bytes, random);
                std::vector<uint8_t> expected = in_place ? background : output_before;
                std::vector<uint8_t> actual = expected;
                qx3d::CompositeRegionReference(layer.data(), c.rect, shape,
                                               in_place ? expected.data() : background.data(), expected.data());
                qx3d::CompositeRegion(layer.data(), c.rect, shape, in_place ? actual.data() : background.data(),
                                      actual.data());
                ASSERT_EQ(actual, expected);
            }
        }
    }
}

}  // namespace
