// Several drawing handles of the stand-in renderer on several threads at
// once, each with its own sequence of frame shapes and pendant changes: every
// frame is the one a single handle draws alone on one thread. Bounded: a
// fixed number of frames, no waiting on time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qx_avatar3d.h"
#include "test_support.h"

namespace qx3d_test {
namespace {

constexpr int kThreads = 6;
constexpr int kFrames = 24;

struct Sequence {
    int width, height, channels;
    const char* first_pendants;   // under samples/pendants/, "" for none
    const char* second_pendants;  // loaded at half time
};

// What one thread does with its handle; returns the frames (empty on a
// failure, with the reason in *error).
std::vector<std::vector<uint8_t>> DrawSequence(const Sequence& s, std::string* error) {
    std::vector<std::vector<uint8_t>> frames;
    void* handle = nullptr;
    const AvatarCreateParam param = SampleParam();
    if (qx_avatar3d_create_handle(&handle, &param) != 0) {
        *error = "create failed";
        return frames;
    }
    const auto load = [&](const char* pendants) {
        const std::string dir = *pendants ? SamplesDir() + "/pendants/" + pendants : "";
        return qx_avatar3d_load_asset(handle, dir.c_str(), "params.json") == 0;
    };
    bool ok = load(s.first_pendants);
    for (int i = 0; ok && i < kFrames; ++i) {
        if (i == kFrames / 2) ok = load(s.second_pendants);
        // Every fifth frame at half the size: the frame drawn ahead is dropped.
        const int width = i % 5 == 4 ? s.width / 2 : s.width;
        const int height = i % 5 == 4 ? s.height / 2 : s.height;
        std::vector<uint8_t> frame = Background(width, height, s.channels);
        ok = ok && qx_avatar3d_render(handle, frame.data(), frame.data(), 7, height, width, s.channels) == 0;
        frames.push_back(std::move(frame));
    }
    if (!ok) *error = "a call failed";
    qx_avatar3d_destroy_handle(handle);
    return ok ? frames : std::vector<std::vector<uint8_t>>{};
}

TEST(DrawingHandlesStress, HandlesOnSeveralThreadsDrawWhatEachDrawsAlone) {
    qx_avatar3d_set_log_callback(nullptr, 0);
    const Sequence sequences[kThreads] = {
        {160, 90, 4, "hat", "glasses"}, {96, 72, 3, "", "hat"}, {128, 128, 4, "glasses", ""},
        {200, 100, 3, "hat", "hat"},    {64, 120, 4, "", ""},   {150, 84, 3, "glasses", "hat"},
    };
    // The references, one sequence after the other on this thread.
    std::vector<std::vector<std::vector<uint8_t>>> expected;
    for (const Sequence& s : sequences) {
        std::string error;
        expected.push_back(DrawSequence(s, &error));
        if (error == "create failed") GTEST_SKIP() << "no drawing renderer here (no EGL display)";
        ASSERT_EQ(error, "");
    }
    std::vector<std::vector<std::vector<uint8_t>>> got(kThreads);
    std::vector<std::string> errors(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // all at once
            got[t] = DrawSequence(sequences[t], &errors[t]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(errors[t], "");
        ASSERT_EQ(got[t].size(), expected[t].size());
        for (size_t i = 0; i < got[t].size(); ++i) EXPECT_TRUE(got[t][i] == expected[t][i]) << "frame " << i;
    }
}

}  // namespace
}  // namespace qx3d_test
