// The record fields that do not depend on a message: the time text and the
// file-name rule, checked on chosen values.
#include <gtest/gtest.h>

#include <clocale>

#include "log_fields.h"

namespace QX_AVATAR_RC {
namespace {

TEST(TimeTextTest, FixedFormWithEnglishNamesAndLeadingZeros) {
    struct Case {
        std::time_t seconds;
        const char* text;
    } cases[] = {
        {0, "Thu Jan 01 00:00:00 1970\n"},
        {951782400, "Tue Feb 29 00:00:00 2000\n"},
        {1798761599, "Thu Dec 31 23:59:59 2026\n"},
        {1785312309, "Wed Jul 29 08:05:09 2026\n"},
    };
    // A locale with other names or padding must not change the text.
    std::setlocale(LC_ALL, "");
    for (const Case& c : cases) {
        char text[kTimeTextSize];
        FormatTimeText(c.seconds, text);
        EXPECT_STREQ(c.text, text) << c.seconds;
    }
    std::setlocale(LC_ALL, "C");
}

TEST(FileNameRuleTest, FinalComponentAfterTheLastSeparatorFromTheSecondCharacter) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/src/avatar_svr_entry/qx_avatar_remotecalc_entry.cpp", "qx_avatar_remotecalc_entry.cpp"},
        {"C:\\src\\avatar_svr_entry\\qx_avatar_remotecalc_entry_impl.cpp", "qx_avatar_remotecalc_entry_impl.cpp"},
        {"src\\mixed/name.cpp", "name.cpp"},
        {"src/mixed\\name.cpp", "name.cpp"},
        {"plain.cpp", "plain.cpp"},
        {"/only_first.cpp", "/only_first.cpp"},  // the first character is never examined
        {"\\only_first.cpp", "\\only_first.cpp"},
        {"dir/", ""},  // ends in a separator: empty name
        {"a/b/", ""},
        {"//x", "x"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name, FileNameOf(c.path)) << c.path;
}

}  // namespace
}  // namespace QX_AVATAR_RC
