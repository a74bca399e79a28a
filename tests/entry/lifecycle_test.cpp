// Entry instances: creation, teardown, the once-per-process bridge, and the
// refusal of null arguments.
#include <gtest/gtest.h>

#include <functional>

#include "alloc_probe.h"
#include "entry_fixture.h"

namespace qx_test {
namespace {

// Runs the entry library's Init and Uninit against two recordings: the log records captured from
// the library and the qxd_ calls made to the renderer. The fixture supplies handle_, an instance
// that is already initialised; a test that ends it itself also sets handle_ to nullptr, so the
// dead handle is not used again. Records are cleared just before the step under test, so that
// exact lists can be compared. The later tests make calls fail, by null arguments or by a forced
// allocation failure, and check that the caller's variable keeps its value.
constexpr char kInitFailurePrefix[] = "init";

class LifecycleTest : public EntryTest {};

TEST_F(LifecycleTest, InitThenUninitLogsBothInitRecordsAndDestroysNothing) {
    ASSERT_EQ(0, Entry().Uninit(handle_));
    handle_ = nullptr;
    // Drops what the fixture's own instance logged, so the list compared below holds one complete
    // Init and Uninit and nothing else.
    ClearCapturedRecords();
    const std::vector<char> init = MakeInitRecord("test");
    ASSERT_EQ(0, Entry().Init(init.data(), &handle_));
    ASSERT_EQ(0, Entry().Uninit(handle_));
    handle_ = nullptr;
    EXPECT_EQ((std::vector<std::string>{"init, custom_param:test", "init"}), CapturedMessages());
    // No frame was processed, so there is no renderer handle to destroy.
    EXPECT_EQ(0, qxd_count_of(QXD_DESTROY));
}

TEST_F(LifecycleTest, EmptyCustomParamLeavesNothingAfterTheColon) {
    void* other = nullptr;
    ClearCapturedRecords();
    const std::vector<char> init = MakeInitRecord("");
    ASSERT_EQ(0, Entry().Init(init.data(), &other));
    EXPECT_EQ("init, custom_param:", CapturedMessages().at(0));
    EXPECT_EQ(0, Entry().Uninit(other));
}

// ctest runs each test in a process of its own, so the fixture's Init is
// the first of the process here.
TEST_F(LifecycleTest, BridgeIsRegisteredOnceByTheFirstInitOfTheProcess) {
    EXPECT_EQ(1, qxd_log_registrations_in_process());
    const std::vector<qxd_call> registered = Calls(QXD_SET_LOG_CALLBACK);
    ASSERT_EQ(1u, registered.size());
    EXPECT_NE(nullptr, registered[0].log_callback);
    EXPECT_EQ(3, registered[0].log_level);

    void* second = nullptr;
    const std::vector<char> init = MakeInitRecord("again");
    ASSERT_EQ(0, Entry().Init(init.data(), &second));
    // Instances live side by side with handles of their own; the second Init does not hand out the
    // first one again.
    EXPECT_NE(handle_, second);
    EXPECT_EQ(0, Entry().Uninit(second));
    EXPECT_EQ(0, Entry().Uninit(handle_));
    handle_ = nullptr;

    // Every instance is gone; a new one still does not register again.
    ASSERT_EQ(0, Entry().Init(init.data(), &handle_));
    EXPECT_EQ(1, qxd_log_registrations_in_process());
    // The line passes through the callback registered by the first Init, whose instance is already
    // gone, so the bridge must not depend on that instance.
    EXPECT_EQ(0, qxd_emit_log("still bridged"));
    EXPECT_EQ("qx_avatar:still bridged", CapturedMessages().back());
}

TEST_F(LifecycleTest, UninitDestroysTheLiveRendererHandleOnce) {
    SetDirs();
    // A 2x2 frame of 3 channels needs 2 * 2 * 3 = 12 bytes. Processing it is what creates the
    // renderer handle.
    FrameRecord frame(2, 2, 3, 12);
    ASSERT_EQ(0, Process(frame));
    const std::vector<qxd_call> created = Calls(QXD_CREATE);
    ASSERT_EQ(1u, created.size());
    ASSERT_EQ(0, Entry().Uninit(handle_));
    handle_ = nullptr;
    const std::vector<qxd_call> destroyed = Calls(QXD_DESTROY);
    ASSERT_EQ(1u, destroyed.size());
    EXPECT_EQ(created[0].handle, destroyed[0].handle);
    EXPECT_EQ(0, qxd_live_handle_count());
}

TEST_F(LifecycleTest, FailedDestroyStillForgetsTheHandle) {
    SetDirs();
    FrameRecord frame(2, 2, 3, 12);
    ASSERT_EQ(0, Process(frame));
    // Queues result 5 for the destroy call. Uninit still returns 0 and, as the count below shows,
    // does not try a second time.
    qxd_push_result(QXD_DESTROY, 5);
    EXPECT_EQ(0, Entry().Uninit(handle_));
    handle_ = nullptr;
    EXPECT_EQ(1, qxd_count_of(QXD_DESTROY));
}

TEST_F(LifecycleTest, NullArgumentsAreRefusedWithAFailureRecord) {
    const std::vector<char> init = MakeInitRecord("x");
    // A marker that is compared and never dereferenced: a refused Init must leave it in the
    // variable.
    void* const untouched = reinterpret_cast<void*>(0x1234);
    void* variable = untouched;
    void* frames[1] = {nullptr};

    struct Case {
        const char* what;
        // Wrapping each call without parameters lets entry points of different signatures share
        // one loop.
        std::function<int32_t()> call;
        const char* function;
    } cases[] = {
        {"Init without record", [&] { return Entry().Init(nullptr, &variable); }, "QXAvatarEntryInit"},
        {"Init without variable", [&] { return Entry().Init(init.data(), nullptr); }, "QXAvatarEntryInit"},
        {"Uninit", [&] { return Entry().Uninit(nullptr); }, "QXAvatarEntryUninit"},
        {"DoProcess", [&] { return Entry().DoProcess(nullptr, nullptr, frames); }, "QXAvatarEntryDoProcess"},
        {"UpdateRuntimeParam", [&] { return Entry().UpdateRuntimeParam(nullptr, "{}"); },
         "QXAvatarEntryUpdateRuntimeParam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearCapturedRecords();
        qxd_reset();
        // A null instance gives -1 even for UpdateRuntimeParam, whereas a null text on a live
        // instance gives 12.
        EXPECT_EQ(-1, c.call());
        const std::vector<CapturedRecord> records = CapturedRecords();
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(3, records[0].level);
        // The record names the exported function, so the refusal comes from the outer layer.
        EXPECT_EQ(c.function, SplitRecord(records[0].text).function);
        EXPECT_EQ(0, qxd_call_count());
    }
    EXPECT_EQ(untouched, variable);
}

TEST_F(LifecycleTest, AnInstanceThatCannotBeAllocatedIsReportedAndNoHandleWritten) {
    if (!AllocProbeSeesEntryLibrary()) GTEST_SKIP() << "the entry library has its own allocator here";
    void* const untouched = reinterpret_cast<void*>(0x1234);
    void* variable = untouched;
    const std::vector<char> init = MakeInitRecord("x");
    ClearCapturedRecords();
    FailNextNothrowAllocations(1);
    EXPECT_EQ(-1, Entry().Init(init.data(), &variable));
    // Disarms the probe before the checks allocate, in case Init did not use up the failure.
    FailNextNothrowAllocations(0);
    EXPECT_EQ(untouched, variable);
    const std::vector<CapturedRecord> records = CapturedRecords();
    // The first record is written before the instance is allocated, so it appears even though Init
    // fails; the second reports the failure at level 3.
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("init, custom_param:x", SplitRecord(records[0].text).message);
    EXPECT_EQ(3, records[1].level);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(0u, SplitRecord(records[1].text).message.rfind(kInitFailurePrefix, 0));
}

}  // namespace
}  // namespace qx_test
