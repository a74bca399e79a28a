// A handle may be used from any thread, one call at a time; separate
// handles render at the same time on their own threads. Either way the
// frames are the ones a single thread gets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

class ThreadingTest : public RendererTest {
protected:
    static constexpr int kWidth = 96, kHeight = 72, kFrames = 8;

    // The frames 0..kFrames-1 of a fresh handle rendered on this thread.
    std::vector<std::vector<uint8_t>> Reference(int channels) {
        void* handle = nullptr;
        EXPECT_EQ(Create(SampleParam(), &handle), 0);
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < kFrames; ++i) frames.push_back(Rendered(handle, kWidth, kHeight, channels));
        return frames;
    }
};

TEST_F(ThreadingTest, OneHandleFromTwoThreadsInTurn) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam());
    const std::vector<std::vector<uint8_t>> expected = Reference(3);
    std::vector<std::vector<uint8_t>> got(kFrames, Background(kWidth, kHeight, 3));
    for (int i = 0; i < kFrames; ++i) {
        // Alternate between two new threads and this one; each call makes the
        // context current on its thread and releases it before returning.
        if (i % 3 == 2) {
            ASSERT_EQ(Render(handle, &got[i], kWidth, kHeight, 3), 0);
            continue;
        }
        int32_t code = -1;
        std::thread worker([&] { code = Render(handle, &got[i], kWidth, kHeight, 3); });
        worker.join();
        ASSERT_EQ(code, 0) << LogCapture::Joined();
    }
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(got[i], expected[i]) << "frame " << i;
    // A pendant load from another thread, then a frame here.
    int32_t code = -1;
    std::thread loader(
        [&] { code = qx_avatar3d_load_asset(handle, (SamplesDir() + "/pendants/hat").c_str(), "params.json"); });
    loader.join();
    EXPECT_EQ(code, 0);
    std::vector<uint8_t> frame = Background(kWidth, kHeight, 3);
    EXPECT_EQ(Render(handle, &frame, kWidth, kHeight, 3), 0);
}

// A host may create a handle on a thread that ends before the handle is
// used (a pool's short-lived thread): the handle draws on the next one all
// the same, and is destroyed from a third.
TEST_F(ThreadingTest, AHandleOutlivesTheThreadThatCreatedIt) {
    void* probe = nullptr;
    QX3D_CREATE_OR_SKIP(probe, SampleParam());
    const std::vector<std::vector<uint8_t>> expected = Reference(4);
    void* handle = nullptr;
    int32_t created = -1;
    std::thread creator([&] {
        const AvatarCreateParam param = SampleParam();
        created = qx_avatar3d_create_handle(&handle, &param);
    });
    creator.join();
    ASSERT_EQ(created, 0) << LogCapture::Joined();
    std::vector<std::vector<uint8_t>> got;
    int32_t code = -1;
    std::thread drawer([&] {
        code = 0;
        for (int i = 0; i < kFrames && code == 0; ++i) {
            got.push_back(Background(kWidth, kHeight, 4));
            code = Render(handle, &got.back(), kWidth, kHeight, 4);
        }
    });
    drawer.join();
    EXPECT_EQ(code, 0) << LogCapture::Joined();
    EXPECT_EQ(got, expected);
    int32_t destroyed = -1;
    std::thread destroyer([&] { destroyed = qx_avatar3d_destroy_handle(handle); });
    destroyer.join();
    EXPECT_EQ(destroyed, 0);
}

TEST_F(ThreadingTest, TwoHandlesOnTwoThreadsAtOnce) {
    void* first = nullptr;
    void* second = nullptr;
    QX3D_CREATE_OR_SKIP(first, SampleParam());
    QX3D_CREATE_OR_SKIP(second, SampleParam());
    const std::vector<std::vector<uint8_t>> expected_rgb = Reference(3);
    const std::vector<std::vector<uint8_t>> expected_rgba = Reference(4);
    std::atomic<int> ready{0};
    const auto run = [&](void* handle, int channels, std::vector<std::vector<uint8_t>>* out, int32_t* code) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();  // start together
        *code = 0;
        for (int i = 0; i < kFrames && *code == 0; ++i) {
            std::vector<uint8_t> frame = Background(kWidth, kHeight, channels);
            *code = Render(handle, &frame, kWidth, kHeight, channels);
            out->push_back(std::move(frame));
        }
    };
    std::vector<std::vector<uint8_t>> rgb, rgba;
    int32_t code_rgb = -1, code_rgba = -1;
    std::thread a(run, first, 3, &rgb, &code_rgb);
    std::thread b(run, second, 4, &rgba, &code_rgba);
    a.join();
    b.join();
    ASSERT_EQ(code_rgb, 0) << LogCapture::Joined();
    ASSERT_EQ(code_rgba, 0) << LogCapture::Joined();
    EXPECT_EQ(rgb, expected_rgb);
    EXPECT_EQ(rgba, expected_rgba);
}

// Creating and destroying handles on several threads at once shares the
// one EGL display (on Windows, the thread of the hidden windows) safely.
TEST_F(ThreadingTest, HandlesComeAndGoOnSeveralThreads) {
    void* probe = nullptr;
    QX3D_CREATE_OR_SKIP(probe, SampleParam());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 2; ++round) {
                void* handle = nullptr;
                const AvatarCreateParam param = SampleParam();
                if (qx_avatar3d_create_handle(&handle, &param) != 0) {
                    ++failures;
                    continue;
                }
                std::vector<uint8_t> frame = Background(48, 36, 4);
                if (Render(handle, &frame, 48, 36, 4) != 0) ++failures;
                qx_avatar3d_destroy_handle(handle);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0) << LogCapture::Joined();
}

}  // namespace
}  // namespace qx3d_test
