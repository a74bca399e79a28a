// 10,000 Init/Uninit cycles through the exported functions. Half of the
// instances still hold a live renderer handle when they are released, a
// quarter had one and lost it to a directory change, a quarter never had
// one. After every release no renderer handle may be left alive; at the end
// every handle created has been destroyed exactly once (the double counts a
// second destroy, or any call with an unknown handle, as a fault), and the
// heap has not grown with the cycles. The leak check proper is the
// AddressSanitizer build's LeakSanitizer, or valgrind (RELIABILITY.md).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "entry_fixture.h"
#include "renderer_double.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QX_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace qx_test {
namespace {

constexpr int kCycles = 10000;
// Upper bound of the heap that the renderer double keeps per destroyed handle.
constexpr int64_t kDoubleBytesPerHandle = 96;

std::atomic<int64_t> g_records{0};
void CountRecord(int32_t, const char*) { g_records.fetch_add(1, std::memory_order_relaxed); }

// Bytes in use on the glibc heap; -1 where that cannot be read (another
// allocator, or a sanitizer's, which checks leaks itself).
int64_t HeapInUse() {
#if defined(__GLIBC__) && !defined(QX_SANITIZER_ALLOCATOR) && (__GLIBC__ * 100 + __GLIBC_MINOR__ >= 233)
    return static_cast<int64_t>(mallinfo2().uordblks);
#else
    return -1;
#endif
}

enum class Ending { kNeverHadHandle, kLiveHandle, kHandleDropped, kLiveAfterRecreate };

// One Init/Uninit cycle; returns the renderer handles it created.
int Cycle(int i, Ending ending) {
    const std::vector<char> init = MakeInitRecord("cycle " + std::to_string(i));
    void* handle = nullptr;
    EXPECT_EQ(0, Entry().Init(init.data(), &handle));
    if (handle == nullptr) return 0;
    const int32_t live = qxd_live_handle_count();
    int created = 0;
    if (ending != Ending::kNeverHadHandle) {
        EXPECT_EQ(0,
                  Entry().UpdateRuntimeParam(handle, ParamText("/m/" + std::to_string(i % 7), "/mesh", "/p").c_str()));
        FrameRecord frame(2, 2, 3, 12);
        EXPECT_EQ(0, Entry().DoProcess(handle, nullptr, frame.frames()));
        ++created;
        if (ending == Ending::kLiveAfterRecreate) {
            FrameRecord other(2, 3, 3, 18);
            EXPECT_EQ(0, Entry().DoProcess(handle, nullptr, other.frames()));
            ++created;
        }
        EXPECT_EQ(live + 1, qxd_live_handle_count());
        if (ending == Ending::kHandleDropped) {
            EXPECT_EQ(0, Entry().UpdateRuntimeParam(handle, "{\"model_dir\":\"/elsewhere\"}"));
            EXPECT_EQ(live, qxd_live_handle_count());
        }
    }
    EXPECT_EQ(0, Entry().Uninit(handle));
    EXPECT_EQ(live, qxd_live_handle_count()) << "cycle " << i;
    return created;
}

TEST(InstanceLifetime, TenThousandCyclesReleaseEveryHandleExactlyOnce) {
    qxd_reset();
    qxd_set_recording(0);
    Entry().SetLogCallback(&CountRecord);
    const int32_t live_before = qxd_live_handle_count();
    constexpr Ending kEndings[] = {Ending::kNeverHadHandle, Ending::kLiveHandle, Ending::kHandleDropped,
                                   Ending::kLiveAfterRecreate};

    // A few cycles first, so that lazily made process-wide state (the
    // library's, the runtime's) is in place before the heap is measured.
    int64_t created = 0;
    for (int i = 0; i < 8; ++i) created += Cycle(i, kEndings[i % 4]);
    const int64_t heap_before = HeapInUse();

    for (int i = 8; i < kCycles && !HasFailure(); ++i) created += Cycle(i, kEndings[i % 4]);
    const int64_t heap_after = HeapInUse();
    Entry().SetLogCallback(nullptr);

    EXPECT_EQ(0, qxd_fault_count()) << "a handle was destroyed twice or used after its destroy";
    EXPECT_EQ(live_before, qxd_live_handle_count());
    EXPECT_EQ(created, qxd_count_of(QXD_CREATE));
    EXPECT_EQ(created, qxd_count_of(QXD_DESTROY));
    if (heap_before >= 0) {
        // The double remembers every destroyed handle (to catch a second
        // destroy), one small tree node each; the entry itself must not grow
        // the heap. One leaked instance per cycle would add over 40 MB.
        const int64_t double_bookkeeping = created * kDoubleBytesPerHandle;
        EXPECT_LT(heap_after - heap_before, double_bookkeeping + 64 * 1024)
            << "heap grew from " << heap_before << " to " << heap_after << " bytes over " << kCycles << " cycles";
    }
    const std::string figures = "lifetime: " + std::to_string(kCycles) + " cycles, " + std::to_string(created) +
                                " renderer handles created and destroyed, " + std::to_string(g_records.load()) +
                                " records\n";
    std::fputs(figures.c_str(), stderr);
}

}  // namespace
}  // namespace qx_test
