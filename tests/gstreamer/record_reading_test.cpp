// What the element reads from the entry library's records: which become bus
// warnings and with what cause, and how often a cause may be posted.
#include <gtest/gtest.h>

#include <string>

#include "record_cause.h"
#include "warning_limiter.h"

namespace {

// One row of the table below; cause is compared only where warns is true.
struct CauseCase {
    const char* name;
    int32_t level;
    const char* record;
    bool warns;
    const char* cause;
};

// The time stands on a line of its own, so a record's first line break does not end it.
const char kTime[] = "Thu Dec 24 03:32:02 2026\n";

// Five bars come before the message; any later bar is part of the message.
std::string record(const std::string& message) {
    return std::string(kTime) +
           "|QX_AVATAR_RC.QXAvatarRemoteEntryImpl|42|qx_avatar_remotecalc_entry_impl.cpp:10|"
           "QX_AVATAR_RC::QXAvatarRemoteEntryImpl::DoAvatarProcess|" +
           message + "\r\n";
}

TEST(RecordCause, TableOfRecords) {
    const std::string create_failed = record("qx_avatar3d_create_handle failed:5");
    const std::string renderer_error = record(
        "qx_avatar:QX3DAvatar|ERROR|create_handle|error 5 file-unreadable: config: /m/config.ini: "
        "No such file or directory");
    const std::string renderer_info = record("qx_avatar:QX3DAvatar|INFO|create_handle|handle 0x1 created");
    const std::string progress = record("update pendant dir:/a|b");
    // Has neither the closing "\r\n" nor the end of its JSON, so the cause has to run to the end
    // of the text.
    const std::string cut = std::string(kTime) + "|tag|1|f.cpp:1|F|parse the usr data failed, usr_data:{\"a";
    const std::string bar_in_message = record("parse the usr data failed, usr_data:{\"a\":\"x|y\"}");
    // The rows keep bare pointers, so the records above must be named strings that outlive the
    // loop. Level 3 warns even for plain text; at level 1 only the renderer's ERROR line does, and
    // its cause begins after "create_handle|".
    const CauseCase cases[] = {
        {"level 3", 3, create_failed.c_str(), true, "qx_avatar3d_create_handle failed:5"},
        {"renderer error line at level 1", 1, renderer_error.c_str(), true,
         "error 5 file-unreadable: config: /m/config.ini: No such file or directory"},
        {"renderer information", 1, renderer_info.c_str(), false, ""},
        {"progress with a bar in it", 1, progress.c_str(), false, ""},
        {"record cut without its line break", 3, cut.c_str(), true, "parse the usr data failed, usr_data:{\"a"},
        {"bar inside the message", 3, bar_in_message.c_str(), true,
         "parse the usr data failed, usr_data:{\"a\":\"x|y\"}"},
        {"not a record at all", 3, "plain text\r\n", true, "plain text"},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view cause;
        EXPECT_EQ(qxavatar::warning_cause(c.level, c.record, &cause), c.warns);
        if (c.warns) {
            EXPECT_EQ(cause, c.cause);
        }
    }
}

TEST(WarningLimiter, OncePerCausePerSecond) {
    qxavatar::WarningLimiter limiter;
    const int64_t second = qxavatar::WarningLimiter::kIntervalMicroseconds;
    EXPECT_TRUE(limiter.should_post("a", 0));
    EXPECT_FALSE(limiter.should_post("a", second - 1));
    EXPECT_TRUE(limiter.should_post("b", second - 1));
    // The interval runs from the last accepted post, at 0; the refusal at second - 1 did not
    // restart it. Exactly one interval later is late enough.
    EXPECT_TRUE(limiter.should_post("a", second));
    EXPECT_FALSE(limiter.should_post("b", second));
    // "b" was accepted at second - 1 and has just been refused, so only forgetting it lets the
    // next call succeed.
    limiter.clear();
    EXPECT_TRUE(limiter.should_post("b", second));
}

TEST(WarningLimiter, ManyCausesForgetTheOldestFirst) {
    qxavatar::WarningLimiter limiter;
    const size_t causes = qxavatar::WarningLimiter::kCauses;
    // Posts kCauses + 1 different causes, one more than are remembered, each a microsecond after
    // the one before, so it is clear which is the oldest.
    for (size_t i = 0; i <= causes; ++i) {
        EXPECT_TRUE(limiter.should_post("cause " + std::to_string(i), static_cast<int64_t>(i)));
    }
    // "cause 0" was replaced by the last one; the others are still remembered.
    EXPECT_TRUE(limiter.should_post("cause 0", 100));
    EXPECT_FALSE(limiter.should_post("cause " + std::to_string(causes), 100));
    // Accepting "cause 0" again pushed out "cause 1", by then the oldest, so "cause 2" is the
    // earliest one still remembered.
    EXPECT_FALSE(limiter.should_post("cause 2", 100));
}

}  // namespace
