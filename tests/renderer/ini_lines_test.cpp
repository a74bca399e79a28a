// config.ini's own line reader (core/ini_lines.h), used where inih is not
// built, on a table of texts: the keys it hands on, in order, and the first
// bad line it reports. Where inih is built too, every case runs through
// ini_parse_string as well, so the table shows that both read the same.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ini_lines.h"
#if defined(QX3D_WITH_INIH)
#include <ini.h>
#endif

namespace {

// Every key as "[section] name=value", one a line; the handler rejects
// keys named "reject", as the config reader rejects an unknown key.
struct Recorded {
    std::string keys;
};

int Record(void* user, const char* section, const char* name, const char* value) {
    auto* recorded = static_cast<Recorded*>(user);
    recorded->keys += std::string("[") + section + "] " + name + "=" + value + "\n";
    return std::string(name) != "reject";
}

struct Reader {
    const char* name;
    int (*parse)(const char* text, qx3d::IniKeyHandler handler, void* user);
};

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"ini_lines", qx3d::ParseIniLines},
#if defined(QX3D_WITH_INIH)
        {"inih", ini_parse_string},
#endif
    };
    return readers;
}

struct Case {
    const char* what;
    const char* text;
    const char* keys;  // what Record collects
    int bad_line;      // the reader's result
};

const Case kCases[] = {
    {"empty text", "", "", 0},
    {"sections and keys, both separators", "[mesh]\nfile = a.glb\n[light]\ncolor: 1 1 1\n",
     "[mesh] file=a.glb\n[light] color=1 1 1\n", 0},
    {"keys before any section", "file = a.glb\n", "[] file=a.glb\n", 0},
    {"whitespace and CRLF trimmed", "  [mesh]  \r\n\tfile\t=   a b.glb \t\r\n", "[mesh] file=a b.glb\n", 0},
    {"last line without newline", "[a]\nk=v", "[a] k=v\n", 0},
    {"the first separator splits", "[a]\nk = x=y:z\nj: c:/dir\n", "[a] k=x=y:z\n[a] j=c:/dir\n", 0},
    {"empty value and empty name", "[a]\nk =\n= v\n", "[a] k=\n[a] =v\n", 0},
    {"whole-line comments and blank lines", "; one\n# two\n\n   ; three\n[a]\n#k = 1\nk = 2\n", "[a] k=2\n", 0},
    {"inline comment after whitespace", "[a] ; the section\nk = 1 2 ; note\nj = ; all comment\n", "[a] k=1 2\n[a] j=\n",
     0},
    {"';' without whitespace before it is text", "[a]\nk = 1;2\nj =;x\n", "[a] k=1;2\n[a] j=;x\n", 0},
    {"'#' after a value is text", "[a]\nk = 1 # 2\n", "[a] k=1 # 2\n", 0},
    {"section text kept as it stands, rest ignored", "[ a b ] trailing\nk=1\n", "[ a b ] k=1\n", 0},
    {"byte order mark skipped", "\xEF\xBB\xBF[a]\nk=1\n", "[a] k=1\n", 0},
    {"line without separator", "[a]\nk = 1\njunk\nj = 2\n", "[a] k=1\n[a] j=2\n", 3},
    {"comment hides the separator", "[a]\nk ; = 1\n", "", 2},
    {"section without ']'", "[a]\nk=1\n[b\nj=2\n", "[a] k=1\n[a] j=2\n", 3},
    {"comment before ']'", "[a ;x]\nk=1\n", "[] k=1\n", 1},
    {"rejected key: its line, reading goes on", "[a]\nk=1\nreject=2\nj=3\n", "[a] k=1\n[a] reject=2\n[a] j=3\n", 3},
    {"the first bad line wins", "[a]\nreject=1\njunk\n", "[a] reject=1\n", 2},
};

TEST(IniLinesTest, ReadsTheTableOfTexts) {
    for (const Reader& reader : Readers()) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(reader.name) + ": " + c.what);
            Recorded recorded;
            EXPECT_EQ(reader.parse(c.text, Record, &recorded), c.bad_line);
            EXPECT_EQ(recorded.keys, c.keys);
        }
    }
}

// Where the two differ, by design: an indented line is a line of its own
// here, while inih appends it to the key before as a continuation.
TEST(IniLinesTest, IndentedLineIsAnOrdinaryLine) {
    Recorded recorded;
    EXPECT_EQ(qx3d::ParseIniLines("[a]\nk = 1\n  j = 2\n", Record, &recorded), 0);
    EXPECT_EQ(recorded.keys, "[a] k=1\n[a] j=2\n");
}

// And lines of any length are read whole (inih cuts them at 199 characters).
TEST(IniLinesTest, LongLineIsReadWhole) {
    const std::string value(500, 'x');
    Recorded recorded;
    EXPECT_EQ(qx3d::ParseIniLines(("[a]\nk = " + value + "\n").c_str(), Record, &recorded), 0);
    EXPECT_EQ(recorded.keys, "[a] k=" + value + "\n");
}

TEST(IniLinesTest, SampleConfigReadsTheSameEverywhere) {
    std::ifstream in(QX3D_TEST_SAMPLE_CONFIG, std::ios::binary);
    ASSERT_TRUE(in) << QX3D_TEST_SAMPLE_CONFIG;
    std::ostringstream text;
    text << in.rdbuf();

    Recorded lines;
    ASSERT_EQ(qx3d::ParseIniLines(text.str().c_str(), Record, &lines), 0);
    EXPECT_NE(lines.keys.find("[mesh] file=sample_avatar.glb\n"), std::string::npos) << lines.keys;
    for (const Reader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        Recorded recorded;
        EXPECT_EQ(reader.parse(text.str().c_str(), Record, &recorded), 0);
        EXPECT_EQ(recorded.keys, lines.keys);
    }
}

}  // namespace
