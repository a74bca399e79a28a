// How close each antialiasing method comes to the truth. The truth of a
// frame is the same frame drawn at four times its width and height without
// antialiasing and averaged down over 4x4 blocks: 16 samples per pixel. Each
// method draws the frame at its own size through the exported functions,
// and its error is the absolute difference per channel from that truth,
// over the pixels the truth shows partly covered (the edges, where methods
// differ) and over the whole region of the figure (mean and 99th
// percentile). The default method must come as close as 4x multisampling
// on the edges, within 10%, in every case, and aliased drawing must not (or
// the measure tells nothing); the table of every method lands in the build
// tree (tests/renderer/scratch/antialiasing_quality.md) and in the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

constexpr uint64_t kNoAntialiasing = 2;  // create option bit 1
constexpr int kWidth = 640, kHeight = 360;
constexpr int kSupersample = 4;  // per side: 16 samples per pixel
// The default may be at most this much worse than 4x multisampling on the edges.
constexpr double kEdgeAllowance = 1.1;

struct Method {
    const char* name;
    uint64_t options;
    // An environment variable set to `value` where the handle is created (none: nullptr).
    const char* variable;
    const char* value;
};
const Method kMethods[] = {{"aliased", kNoAntialiasing, nullptr, nullptr},
                           {"4x multisampling", kMultisample, nullptr, nullptr},
                           {"edge-smoothing pass", 0, "QX3D_EDGE_SMOOTHING", "1"},
                           {"default", 0, nullptr, nullptr},
                           {"silhouette edges", 0, "QX3D_ANTIALIASING", "silhouette"}};
constexpr size_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);
constexpr size_t kAliased = 0, kMultisampled = 1, kDefault = 3;

// A frame to judge: the avatar (model and mesh folders), its pendants and
// the frame number drawn (-1: held at rest).
struct Scene {
    std::string name;
    AvatarCreateParam param;
    std::string pendants;
    int frame;
};

// The backgrounds and channel counts each scene is composited over, one
// frame of the scene each (frames frame .. frame + 3).
struct Variant {
    const char* name;
    int channels;
    bool busy;
};
const Variant kVariants[] = {
    {"RGB busy", 3, true}, {"RGB flat", 3, false}, {"RGBA busy", 4, true}, {"RGBA flat", 4, false}};

std::vector<uint8_t> VariantBackground(const Variant& v) {
    if (v.busy) return Background(kWidth, kHeight, v.channels);
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * v.channels);
    const uint8_t flat[4] = {96, 112, 128, 255};
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = flat[i % static_cast<size_t>(v.channels)];
    return frame;
}

// The truth of one frame: a premultiplied layer (0..255 floats) and how
// many of each pixel's 16 samples the figure covers.
struct Truth {
    std::vector<float> layer;  // kWidth * kHeight * 4
    std::vector<int> covered;  // kWidth * kHeight, 0..16
};

// The supersampled frame over a clear RGBA background, which the renderer
// hands back as the layer itself, averaged down.
Truth AveragedDown(const std::vector<uint8_t>& big) {
    const int big_width = kWidth * kSupersample;
    Truth truth;
    truth.layer.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);
    truth.covered.assign(static_cast<size_t>(kWidth) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * kWidth + x;
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kSupersample; ++sy) {
                for (int sx = 0; sx < kSupersample; ++sx) {
                    const uint8_t* s =
                        &big[(static_cast<size_t>(y * kSupersample + sy) * big_width + x * kSupersample + sx) * 4];
                    for (int c = 0; c < 4; ++c) sum[c] += s[c];
                    truth.covered[at] += s[3] > 0 ? 1 : 0;
                }
            }
            for (int c = 0; c < 4; ++c) truth.layer[at * 4 + c] = sum[c] / (kSupersample * kSupersample);
        }
    }
    return truth;
}

// The truth composited over `background` as the renderer composites: colour
// over the background by the layer's alpha, alpha added likewise.
std::vector<float> Composited(const Truth& truth, const std::vector<uint8_t>& background, int channels) {
    std::vector<float> out(background.size());
    for (size_t p = 0; p < truth.covered.size(); ++p) {
        const float* l = &truth.layer[p * 4];
        const float keep = 1.0f - l[3] / 255.0f;
        for (int c = 0; c < channels; ++c) {
            const size_t at = p * static_cast<size_t>(channels) + c;
            out[at] = l[c < 3 ? c : 3] + background[at] * keep;
        }
    }
    return out;
}

struct Error {
    double edge_mean = 0, edge_p99 = 0, region_mean = 0, region_p99 = 0;
    size_t edge_pixels = 0;
};

double Percentile99(std::vector<float>* values) {
    if (values->empty()) return 0.0;
    const size_t rank = std::min(values->size() - 1, values->size() * 99 / 100);
    std::nth_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(rank), values->end());
    return (*values)[rank];
}

// The drawn frame against the truth: the edges are the pixels with some but
// not all of their samples covered; the region the box of every covered
// pixel, one pixel wider.
Error Measure(const std::vector<uint8_t>& drawn, const std::vector<float>& truth, const Truth& coverage, int channels) {
    int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (coverage.covered[static_cast<size_t>(y) * kWidth + x] == 0) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    std::vector<float> edge, region;
    for (int y = std::max(0, y0 - 1); y <= std::min(kHeight - 1, y1 + 1); ++y) {
        for (int x = std::max(0, x0 - 1); x <= std::min(kWidth - 1, x1 + 1); ++x) {
            const size_t p = static_cast<size_t>(y) * kWidth + x;
            const int covered = coverage.covered[p];
            for (int c = 0; c < channels; ++c) {
                const size_t at = p * static_cast<size_t>(channels) + c;
                const float difference = std::fabs(static_cast<float>(drawn[at]) - truth[at]);
                region.push_back(difference);
                if (covered > 0 && covered < kSupersample * kSupersample) edge.push_back(difference);
            }
        }
    }
    Error e;
    auto mean = [](const std::vector<float>& v) {
        double sum = 0;
        for (float f : v) sum += f;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    e.edge_mean = mean(edge);
    e.region_mean = mean(region);
    e.edge_p99 = Percentile99(&edge);
    e.region_p99 = Percentile99(&region);
    e.edge_pixels = edge.size() / static_cast<size_t>(channels);
    return e;
}

class AntialiasingQualityTest : public RendererTest {
protected:
    void SetUp() override {
        // Level 3: no line per frame piling up over the many frames drawn.
        LogCapture::Install(3);
    }

    std::vector<Scene> Scenes() {
        std::vector<Scene> scenes;
        const std::string samples = SamplesDir();
        // The sample at rest and in its idle clip (the head turned furthest
        // at frame 30, mid-blink at 48), with each pendant.
        scenes.push_back({"sample, hat, at rest", SampleParam(kStill), samples + "/pendants/hat", -1});
        scenes.push_back({"sample, glasses, at rest", SampleParam(kStill), samples + "/pendants/glasses", -1});
        scenes.push_back({"sample, hat, frame 30", SampleParam(), samples + "/pendants/hat", 30});
        scenes.push_back({"sample, glasses, frame 48", SampleParam(), samples + "/pendants/glasses", 48});
        // The corpus's triangle models, turned to show slanted edges. (Its
        // points and lines are left out: they keep their width in pixels,
        // so a frame drawn four times the size is not their truth.)
        const std::filesystem::path corpus = CorpusDir();
        const std::string scratch = ScratchDir();
        const struct {
            const char* folder;
            const char* file;
            int frame;
        } models[] = {{"Box", "Box.glb", -1},
                      {"Triangle", "Triangle.gltf", -1},
                      {"CesiumMan", "CesiumMan.glb", 20},
                      {"CesiumMilkTruck", "CesiumMilkTruck.gltf", 10}};
        for (const auto& m : models) {
            const std::filesystem::path mesh_dir = corpus / m.folder;
            if (!std::filesystem::exists(mesh_dir / m.file)) continue;
            const std::string dir = scratch + "/" + m.folder;
            WriteTextFile(dir + "/config.ini", std::string("[mesh]\nfile = ") + m.file +
                                                   "\n[orientation]\nyaw = 33\npitch = 21\n[animation]\nidle = none\n");
            scenes.push_back(
                {std::string("corpus ") + m.folder + (m.frame >= 0 ? ", frame " + std::to_string(m.frame) : ""),
                 MakeParam(dir, mesh_dir.string(), m.frame < 0 ? kStill : 0), "", m.frame});
        }
        return scenes;
    }

    // A handle on `scene` with `options` added, its pendants loaded and its
    // frames before scene.frame drawn (small, the drawing does not matter).
    void* Prepared(const Scene& scene, const Method& method) {
        AvatarCreateParam param = scene.param;
        param.option_u64 |= method.options;
        void* handle = nullptr;
        int32_t code = 0;
        if (method.variable != nullptr) {
            ScopedVariable chosen(method.variable, method.value);
            code = Create(param, &handle);
        } else {
            code = Create(param, &handle);
        }
        if (code != 0) return nullptr;
        if (qx_avatar3d_load_asset(handle, scene.pendants.c_str(), "params.json") != 0) return nullptr;
        std::vector<uint8_t> small(16 * 16 * 4, 0);
        for (int i = 0; i < scene.frame; ++i) {
            if (Render(handle, &small, 16, 16, 4) != 0) return nullptr;
        }
        return handle;
    }

    void DestroyAll() {
        for (void* handle : handles_) EXPECT_EQ(qx_avatar3d_destroy_handle(handle), 0);
        handles_.clear();
    }
};

TEST_F(AntialiasingQualityTest, DefaultEdgesAreAsCloseToTheTruthAsFourTimesMultisampling) {
    void* probe = nullptr;
    QX3D_CREATE_OR_SKIP(probe, SampleParam(kStill));
    std::string table =
        "| case | method | edge mean | edge p99 | region mean | region p99 | edge mean / 4x multisampling's |\n"
        "|---|---|---|---|---|---|---|\n";
    // Each method's edge mean over 4x multisampling's, least and most, for the summary.
    double least[kMethodCount], most[kMethodCount];
    std::fill(least, least + kMethodCount, 1e9);
    std::fill(most, most + kMethodCount, 0.0);
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        void* reference = Prepared(scene, kMethods[kAliased]);
        ASSERT_NE(reference, nullptr) << LogCapture::Joined();
        void* methods[kMethodCount] = {};
        for (size_t m = 0; m < kMethodCount; ++m) {
            methods[m] = Prepared(scene, kMethods[m]);
            ASSERT_NE(methods[m], nullptr) << kMethods[m].name << ": " << LogCapture::Joined();
        }
        for (const Variant& variant : kVariants) {
            std::vector<uint8_t> big(static_cast<size_t>(kWidth) * kHeight * kSupersample * kSupersample * 4, 0);
            ASSERT_EQ(Render(reference, &big, kWidth * kSupersample, kHeight * kSupersample, 4), 0);
            const Truth truth = AveragedDown(big);
            const std::vector<uint8_t> background = VariantBackground(variant);
            const std::vector<float> truth_frame = Composited(truth, background, variant.channels);
            Error errors[kMethodCount];
            for (size_t m = 0; m < kMethodCount; ++m) {
                std::vector<uint8_t> drawn = background;
                ASSERT_EQ(Render(methods[m], &drawn, kWidth, kHeight, variant.channels), 0);
                errors[m] = Measure(drawn, truth_frame, truth, variant.channels);
            }
            ASSERT_GT(errors[kAliased].edge_pixels, 50u) << "the figure shows edges";
            const double msaa = errors[kMultisampled].edge_mean;
            for (size_t m = 0; m < kMethodCount; ++m) {
                const Error& e = errors[m];
                char row[256];
                std::snprintf(row, sizeof(row), "| %s, %s | %s | %.2f | %.1f | %.3f | %.1f | %.2f |\n",
                              scene.name.c_str(), variant.name, kMethods[m].name, e.edge_mean, e.edge_p99,
                              e.region_mean, e.region_p99, e.edge_mean / msaa);
                table += row;
                least[m] = std::min(least[m], errors[m].edge_mean / msaa);
                most[m] = std::max(most[m], errors[m].edge_mean / msaa);
            }
            EXPECT_GT(errors[kAliased].edge_mean, kEdgeAllowance * msaa)
                << variant.name << ": aliased edges pass the measure, which then tells nothing";
            EXPECT_LE(errors[kDefault].edge_mean, kEdgeAllowance * msaa)
                << variant.name << ": the default's edges are further from the truth than 4x multisampling's";
        }
        // Each handle has a render worker of its own: not kept past its scene.
        DestroyAll();
    }
    table += "\nEdge mean / 4x multisampling's over every case (the default's allowed at most " +
             std::to_string(kEdgeAllowance).substr(0, 4) + "):\n";
    for (size_t m = 0; m < kMethodCount; ++m) {
        char line[128];
        std::snprintf(line, sizeof(line), "- %s: %.2f to %.2f\n", kMethods[m].name, least[m], most[m]);
        table += line;
    }
    std::printf("%s", table.c_str());
    std::ofstream(std::filesystem::path(QX3D_TEST_SCRATCH_DIR) / "antialiasing_quality.md") << table;
}

}  // namespace
}  // namespace qx3d_test
