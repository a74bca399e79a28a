// How the entry loader reads a record into its fields and the renderer's
// level: the one reading every host's sink relies on.
#include <gtest/gtest.h>

#include <string>

#include "entry_loader/record_fields.h"

namespace {

using entry_loader::read_record;
using entry_loader::RendererLevel;

// Kept apart from kStart because the row cut inside its fields needs the time without the four
// fields after it.
const std::string kTime = "Thu Dec 24 03:32:02 2026";
// Everything a record holds before its message: the time, a line break, then tag, thread, place
// and function, each opened by a bar, with one more bar to close the last. Whatever a test appends
// is therefore the message, up to the line break.
const std::string kStart = kTime +
                           "\n|QX_AVATAR_RC.QXAvatarRemoteEntryImpl|42|qx_avatar_remotecalc_entry_impl.cpp:10|"
                           "QX_AVATAR_RC::QXAvatarRemoteEntryImpl::DoAvatarProcess|";

TEST(RecordFields, AWholeRecordGivesEveryField) {
    const std::string record = kStart + "render failed, qx_ret:5\r\n";
    const auto fields = read_record(record.c_str());
    EXPECT_TRUE(fields.has_fields);
    EXPECT_EQ(fields.time, kTime);
    EXPECT_EQ(fields.tag, "QX_AVATAR_RC.QXAvatarRemoteEntryImpl");
    EXPECT_EQ(fields.thread, "42");
    EXPECT_EQ(fields.place, "qx_avatar_remotecalc_entry_impl.cpp:10");
    EXPECT_EQ(fields.function, "QX_AVATAR_RC::QXAvatarRemoteEntryImpl::DoAvatarProcess");
    // The record ends in "\r\n" and the message is expected without either character.
    EXPECT_EQ(fields.message, "render failed, qx_ret:5");
    EXPECT_FALSE(fields.from_renderer);
    EXPECT_EQ(fields.renderer_level, RendererLevel::none);
}

TEST(RecordFields, TableOfMessages) {
    struct Case {
        // Serves only to name the row in a failure, through SCOPED_TRACE.
        const char* name;
        std::string record;
        // False when the record ends before the bar that closes the function. Nothing is lost
        // then: the message is the whole record, time included, less its closing line break.
        bool has_fields;
        const char* message;
        // Decided by the message's first characters alone. A "qx_avatar:" further in, as in a
        // path, leaves it false, and a malformed rest after the prefix still leaves it true.
        bool from_renderer;
        // Taken from the word between the first two bars after the prefix, so an "|ERROR|" later
        // in a DEBUG line does not raise the level.
        RendererLevel level;
        // What follows the function, bars included: "ERROR|f|a|b" gives "a|b". With no bar after
        // the level's own, the rest is text and not a function, so "ERROR|what failed" gives "what
        // failed". Empty when no level was read.
        const char* renderer_text;
    };
    const Case cases[] = {
        {"progress", kStart + "create avatar handle succ\r\n", true, "create avatar handle succ", false,
         RendererLevel::none, ""},
        {"bar inside the message", kStart + "parse the usr data failed, usr_data:{\"a\":\"x|y\"}\r\n", true,
         "parse the usr data failed, usr_data:{\"a\":\"x|y\"}", false, RendererLevel::none, ""},
        {"cut at the length limit, without its line break", kStart + "cut sho", true, "cut sho", false,
         RendererLevel::none, ""},
        {"cut inside its fields", kTime + "\n|tag|1|f.cpp:1", false, "Thu Dec 24 03:32:02 2026\n|tag|1|f.cpp:1", false,
         RendererLevel::none, ""},
        {"no fields at all", "no fields at all\r\n", false, "no fields at all", false, RendererLevel::none, ""},
        {"empty", "", false, "", false, RendererLevel::none, ""},
        {"renderer error", kStart + "qx_avatar:QX3DAvatar|ERROR|load_asset|error 5 file-unreadable: x\r\n", true,
         "qx_avatar:QX3DAvatar|ERROR|load_asset|error 5 file-unreadable: x", true, RendererLevel::error,
         "error 5 file-unreadable: x"},
        {"renderer warning", kStart + "qx_avatar:QX3DAvatar|WARN|create_handle|texture ignored\r\n", true,
         "qx_avatar:QX3DAvatar|WARN|create_handle|texture ignored", true, RendererLevel::warning, "texture ignored"},
        {"renderer information", kStart + "qx_avatar:QX3DAvatar|INFO|create_handle|handle 0x1 created\r\n", true,
         "qx_avatar:QX3DAvatar|INFO|create_handle|handle 0x1 created", true, RendererLevel::info, "handle 0x1 created"},
        {"renderer text with bars of its own", kStart + "qx_avatar:QX3DAvatar|ERROR|f|a|b\r\n", true,
         "qx_avatar:QX3DAvatar|ERROR|f|a|b", true, RendererLevel::error, "a|b"},
        {"renderer line without a function", kStart + "qx_avatar:QX3DAvatar|ERROR|what failed\r\n", true,
         "qx_avatar:QX3DAvatar|ERROR|what failed", true, RendererLevel::error, "what failed"},
        {"ERROR later in a debug line", kStart + "qx_avatar:QX3DAvatar|DEBUG|render|frame 3 |ERROR| in a path\r\n",
         true, "qx_avatar:QX3DAvatar|DEBUG|render|frame 3 |ERROR| in a path", true, RendererLevel::debug,
         "frame 3 |ERROR| in a path"},
        {"not a renderer's name", kStart + "qx_avatar:not a renderer line |ERROR| at all\r\n", true,
         "qx_avatar:not a renderer line |ERROR| at all", true, RendererLevel::none, ""},
        {"prefix alone", kStart + "qx_avatar:\r\n", true, "qx_avatar:", true, RendererLevel::none, ""},
        {"prefix inside the message", kStart + "update pendant dir:/a/qx_avatar:b|ERROR|c\r\n", true,
         "update pendant dir:/a/qx_avatar:b|ERROR|c", false, RendererLevel::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record belongs to the table, so the pointer handed over stays valid through all the
        // checks on fields.
        const auto fields = read_record(c.record.c_str());
        EXPECT_EQ(fields.has_fields, c.has_fields);
        EXPECT_EQ(fields.message, c.message);
        EXPECT_EQ(fields.from_renderer, c.from_renderer);
        EXPECT_EQ(fields.renderer_level, c.level);
        EXPECT_EQ(fields.renderer_text, c.renderer_text);
        if (c.from_renderer) {
            // "qx_avatar:" is 10 characters long, so the renderer's line is the message without
            // its prefix. For the prefix alone, substr(10) starts exactly at the end and gives an
            // empty string; a message shorter than that would throw.
            EXPECT_EQ(fields.renderer_line, std::string(c.message).substr(10));
        }
    }
}

// Null has to give the same answer as the table's empty record: no fields and an empty message,
// without a crash.
TEST(RecordFields, ANullRecordReadsAsEmpty) {
    const auto fields = read_record(static_cast<const char*>(nullptr));
    EXPECT_FALSE(fields.has_fields);
    EXPECT_TRUE(fields.message.empty());
}

}  // namespace
