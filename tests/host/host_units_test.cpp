// The program's small parts where a mistake would not show up in a
// subprocess run: the summary statistics, the progress line, the guess at a
// mistyped option, and PNG files of the kinds that the program itself never
// writes.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "failure_records.h"
#include "option_suggestion.h"
#include "png_files/png_files.h"
#include "progress_bar.h"
#include "timing_stats.h"
#include "wording.h"

namespace {

struct StatsCase {
    std::vector<double> samples;
    double mean, median, p99;
};

TEST(TimingStats, MeanMedianAndNearestRankPercentile) {
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i) hundred.push_back(i);  // unsorted on purpose
    std::vector<double> two_hundred(hundred);
    two_hundred.insert(two_hundred.end(), hundred.begin(), hundred.end());
    std::vector<double> outlier(99, 1.0);
    outlier.push_back(1000.0);
    const std::vector<StatsCase> cases = {
        {{5}, 5, 5, 5},
        {{3, 1}, 2, 2, 3},
        {{1, 2, 3}, 2, 2, 3},
        {hundred, 50.5, 50.5, 99},
        {two_hundred, 50.5, 50.5, 99},
        // One slow frame in a hundred is the 100th percentile, not the 99th.
        {outlier, 10.99, 1, 1},
    };
    for (const StatsCase& c : cases) {
        TimingStats stats;
        for (double s : c.samples) stats.add(s);
        TimingSummary summary = stats.summarize();
        SCOPED_TRACE(c.samples.size());
        EXPECT_EQ(summary.count, c.samples.size());
        EXPECT_DOUBLE_EQ(summary.mean_ms, c.mean);
        EXPECT_DOUBLE_EQ(summary.median_ms, c.median);
        EXPECT_DOUBLE_EQ(summary.p99_ms, c.p99);
    }
    EXPECT_EQ(TimingStats().summarize().count, 0u);
}

TEST(ProgressBar, LineShowsFramesRateAndTimeLeft) {
    EXPECT_EQ(ProgressBar::format_line(30, 120, 1.0),
              "[#######.......................] 30/120 frames  30.0 fps  0:03 left");
    EXPECT_EQ(ProgressBar::format_line(120, 120, 4.0),
              "[##############################] 120/120 frames  30.0 fps  0:00 left");
    // Before the first frame there is no rate and so no estimate.
    EXPECT_EQ(ProgressBar::format_line(0, 10, 0.0), "[..............................] 0/10 frames  0.0 fps");
    // A stream of unknown length: no bar, no estimate.
    EXPECT_EQ(ProgressBar::format_line(7, -1, 2.0), "7 frames  3.5 fps");
    EXPECT_EQ(ProgressBar::format_line(1, -1, 2.0), "1 frame  0.5 fps");
    EXPECT_EQ(ProgressBar::format_line(1, 1, 2.0), "[##############################] 1/1 frame  0.5 fps  0:00 left");
    EXPECT_EQ(ProgressBar::format_line(1, 10000, 1.0),
              "[..............................] 1/10000 frames  1.0 fps  2:46:39 left");
}

TEST(Wording, CountsTakeTheirPlural) {
    EXPECT_EQ(counted(0, "frame"), "0 frames");
    EXPECT_EQ(counted(1, "frame"), "1 frame");
    EXPECT_EQ(counted(2, "frame"), "2 frames");
    EXPECT_EQ(counted(1, "time"), "1 time");
    EXPECT_EQ(counted(3, "entry", "entries"), "3 entries");
}

const char kRecordStart[] =
    "Thu Dec 24 03:28:58 2026\n|QX_AVATAR_RC.QXAvatarRemoteEntryImpl|1026|"
    "impl.cpp:189|Impl::QXAvatarLogCallback|";

// Which records count as failures: level 3, and the renderer's error and
// warning lines whatever their level; nothing else that only looks alike.
// A mistyped option is named with the one meant only when it is near; a
// far one (or a known one) gets no guess.
TEST(OptionSuggestion, NamesTheNearOptionOnly) {
    const std::vector<std::string> known = {"--model-dir", "--mesh-dir",  "--frames",
                                            "--fps",       "--log-level", "--output"};
    const struct {
        const char* typed;
        const char* meant;
    } cases[] = {{"--modeldir", "--model-dir"},
                 {"--model_dir", "--model-dir"},
                 {"--mdoel-dir", "--model-dir"},
                 {"--mesh_dir", "--mesh-dir"},
                 {"--log-levle=info", "--log-level"},
                 {"--frame", "--frames"},
                 {"--fpx", "--fps"},
                 {"--colour", ""},
                 {"--model-dir", ""},
                 {"-modeldir", ""},
                 {"modeldir", ""},
                 {"--", ""},
                 {"--x", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(closest_option(c.typed, known), c.meant) << c.typed;
    }
}

TEST(FailureRecords, RendererErrorsAndWarningsCountAsFailures) {
    struct Case {
        int32_t level;
        std::string message;
        int32_t effective;
    };
    const std::vector<Case> cases = {
        {3, "confirm avatar, but model_dir is emptry", 3},
        {1, "create avatar handle succ", 1},
        {1, "qx_avatar:QX3DAvatar|ERROR|load_asset|error 5 file-unreadable: x", 3},
        {1, "qx_avatar:QX3DAvatar|WARN|create_handle|texture ignored", 3},
        {1, "qx_avatar:QX3DAvatar|INFO|create_handle|handle created", 1},
        {1, "qx_avatar:QX3DAvatar|DEBUG|render|frame 3 |ERROR| in a path", 1},
        {1, "update pendant dir:/a/qx_avatar:b|ERROR|c", 1},
        {1, "qx_avatar:", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string record = kRecordStart + c.message + "\r\n";
        EXPECT_EQ(effective_level(c.level, record.c_str()), c.effective);
    }
}

TEST(FailureRecords, ReportListsEachMessageOnceInOrder) {
    FailureRecords failures;
    EXPECT_TRUE(describe_failures(failures).empty());
    for (const char* message : {"b", "a", "b", "b"}) {
        failures.add((std::string(kRecordStart) + message + "\r\n").c_str());
    }
    EXPECT_EQ(describe_failures(failures),
              (std::vector<std::string>{"the log reported 4 failures:", "  3 times: b", "  1 time: a"}));
    failures.clear();
    for (size_t i = 0; i <= FailureRecords::kMaxDistinct; ++i) {
        failures.add((std::string(kRecordStart) + std::to_string(i) + "\r\n").c_str());
    }
    std::vector<std::string> lines = describe_failures(failures);
    ASSERT_EQ(lines.size(), FailureRecords::kMaxDistinct + 2);
    EXPECT_EQ(lines.back(), "  and 1 more record with other messages");
}

}  // namespace

// Writes a PNG of any colour type from bytes already in PNG sample layout.
void write_raw_png(const std::string& path, uint32_t width, uint32_t height, uint8_t color_type, uint8_t bit_depth,
                   const std::vector<uint8_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    int result = spng_set_png_file(context, file);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = bit_depth;
    header.color_type = color_type;
    if (result == 0) result = spng_set_ihdr(context, &header);
    if (result == 0) {
        result = spng_encode_image(context, samples.data(), samples.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
    }
    spng_ctx_free(context);
    std::fclose(file);
    ASSERT_EQ(result, 0) << spng_strerror(result);
}

// User frames come as gray, gray with alpha or 16-bit images too; each must
// arrive as 8-bit RGB or RGBA with the same picture.
TEST(PngInput, EveryColourTypeBecomesRgbOrRgba) {
    struct Case {
        const char* name;
        uint8_t color_type, bit_depth;
        std::vector<uint8_t> samples;  // two pixels
        std::vector<uint8_t> rgba;     // what they read as
    };
    const std::vector<Case> cases = {
        {"gray8", SPNG_COLOR_TYPE_GRAYSCALE, 8, {10, 200}, {10, 10, 10, 255, 200, 200, 200, 255}},
        {"gray_alpha8", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {10, 0, 200, 128}, {10, 10, 10, 0, 200, 200, 200, 128}},
        {"rgb16",
         SPNG_COLOR_TYPE_TRUECOLOR,
         16,
         {0x12, 0x00, 0x34, 0x00, 0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00},
         {0x12, 0x34, 0xff, 255, 0x00, 0x80, 0x01, 255}},
    };
    const char* tmp = std::getenv("TMPDIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/avatar_host_png_" + c.name + ".png";
        write_raw_png(path, 2, 1, c.color_type, c.bit_depth, c.samples);
        for (int channels : {3, 4}) {
            PngImage image;
            std::string error;
            ASSERT_TRUE(read_png_file(path, channels, image, error)) << error;
            ASSERT_EQ(image.width, 2);
            const std::vector<uint8_t>& pixels = image.pixels;
            for (size_t p = 0; p < 2; ++p) {
                for (int k = 0; k < channels; ++k) {
                    EXPECT_EQ(pixels[p * channels + k], c.rgba[p * 4 + k])
                        << "pixel " << p << " channel " << k << " of " << channels;
                }
            }
        }
        std::remove(path.c_str());
    }
}
