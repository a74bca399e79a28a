// The edge-smoothing pass (QX3D_EDGE_SMOOTHING=1) through the exported
// functions: it softens silhouettes, alpha with colour, and leaves the
// inside of the figure as drawn; the region path agrees with the full-frame
// path at the frame's borders, in thin frames, in RGB and RGBA, with a
// see-through pendant; create option bit 3 chooses multisampling over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

constexpr uint64_t kNoAntialiasing = 2;  // create option bit 1

class EdgeSmoothingTest : public RendererTest {
protected:
    // Read when each handle is created; set for the whole test.
    ScopedVariable smoothing_{"QX3D_EDGE_SMOOTHING", "1"};

    // A still sample avatar placed at `anchor`, in a model folder of its own.
    AvatarCreateParam Placed(const std::string& anchor, uint64_t options) {
        const std::string dir = ScratchDir() + "/" + std::to_string(++placed_);
        WriteTextFile(dir + "/config.ini", "[mesh]\nfile = sample_avatar.glb\n[placement]\nanchor = " + anchor +
                                               "\n[animation]\nidle = none\n");
        AvatarCreateParam param = MakeParam(dir, SamplesDir() + "/mesh");
        param.option_u64 = options;
        return param;
    }

    int placed_ = 0;
};

TEST_F(EdgeSmoothingTest, SilhouettesTakePartCoverageAndTheInsideStaysAsDrawn) {
    void* smoothed = nullptr;
    void* aliased = nullptr;
    QX3D_CREATE_OR_SKIP(smoothed, SampleParam(kStill));
    QX3D_CREATE_OR_SKIP(aliased, SampleParam(kStill | kNoAntialiasing));
    const std::string hat = SamplesDir() + "/pendants/hat";
    ASSERT_EQ(qx_avatar3d_load_asset(smoothed, hat.c_str(), "params.json"), 0);
    ASSERT_EQ(qx_avatar3d_load_asset(aliased, hat.c_str(), "params.json"), 0);
    // Over a clear RGBA frame the output is the layer itself.
    const int width = 160, height = 120;
    std::vector<uint8_t> soft(static_cast<size_t>(width) * height * 4, 0);
    std::vector<uint8_t> hard = soft;
    ASSERT_EQ(Render(smoothed, &soft, width, height, 4), 0);
    ASSERT_EQ(Render(aliased, &hard, width, height, 4), 0);
    auto alpha = [&](const std::vector<uint8_t>& f, int x, int y) {
        return f[(static_cast<size_t>(y) * width + x) * 4 + 3];
    };
    size_t partial = 0, inside = 0;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const uint8_t a = alpha(soft, x, y);
            if (a > 0 && a < 255) ++partial;
            bool opaque_around = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) opaque_around = opaque_around && alpha(hard, x + dx, y + dy) == 255;
            }
            if (!opaque_around) continue;
            ++inside;
            const size_t at = (static_cast<size_t>(y) * width + x) * 4;
            // Inside, only colour edges (eyes, the hat's band) may change.
            if (std::equal(&soft[at], &soft[at] + 4, &hard[at])) continue;
            EXPECT_EQ(soft[at + 3], 255) << x << "," << y;
        }
    }
    EXPECT_GT(inside, static_cast<size_t>(width * height / 8));
    EXPECT_GT(partial, 150u) << "the silhouette is not softened";
    EXPECT_LT(partial, inside / 4) << "more than the silhouette is softened";
}

TEST_F(EdgeSmoothingTest, OptionBit3AsksForMultisamplingInstead) {
    const struct {
        uint64_t options;
        const char* method;
    } cases[] = {{0, "antialiasing: edge-smoothing pass"},
                 {8, "antialiasing: 4x multisampling"},
                 {8 | kNoAntialiasing, "antialiasing: none"}};  // bit 1 wins
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        LogCapture::Clear();
        void* handle = nullptr;
        QX3D_CREATE_OR_SKIP(handle, SampleParam(kStill | c.options));
        EXPECT_TRUE(LogCapture::Contains(c.method)) << LogCapture::Joined();
    }
}

TEST_F(EdgeSmoothingTest, RegionPathMatchesTheFullFramePath) {
    struct Case {
        const char* anchor;
        const char* pendants;  // under samples/pendants/, "" for none
        int width, height, channels;
    };
    const Case cases[] = {
        {"0.5 0.5", "hat", 200, 150, 3}, {"0.5 0.5", "glasses", 200, 150, 4},  // see-through lenses
        {"0.95 0.1", "hat", 96, 72, 4},  {"0.0 1.0", "", 72, 96, 3},           // cut by the frame's borders
        {"0.5 0.5", "", 1, 120, 4},      {"0.5 0.5", "glasses", 160, 1, 3},    // regions one pixel wide or high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.anchor) + " " + c.pendants + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + "x" + std::to_string(c.channels));
        void* region_handle = nullptr;
        void* full_handle = nullptr;
        QX3D_CREATE_OR_SKIP(region_handle, Placed(c.anchor, 0));
        QX3D_CREATE_OR_SKIP(full_handle, Placed(c.anchor, kFullFramePath));
        if (*c.pendants) {
            const std::string dir = SamplesDir() + "/pendants/" + c.pendants;
            ASSERT_EQ(qx_avatar3d_load_asset(region_handle, dir.c_str(), "params.json"), 0);
            ASSERT_EQ(qx_avatar3d_load_asset(full_handle, dir.c_str(), "params.json"), 0);
        }
        const std::vector<uint8_t> region = Rendered(region_handle, c.width, c.height, c.channels);
        const std::vector<uint8_t> full = Rendered(full_handle, c.width, c.height, c.channels);
        const Diff diff = Compare(region, full, c.channels);
        // The two routes composite with different rounding, nothing more.
        EXPECT_LE(diff.max, 3);
        EXPECT_LT(diff.mean, 0.05);
    }
}

}  // namespace
}  // namespace qx3d_test
