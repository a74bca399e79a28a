// The library's records as the program passes them on: where they go, which
// levels show, that they arrive unchanged, and what they tell about the
// parameter texts that the program wrote and switched.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

// Whether text is nothing but whole records of the library's layout,
// "Www Mmm dd hh:mm:ss yyyy\n|...\r\n", one after another. Returns the
// offset of the first byte that is not, or npos.
size_t first_byte_outside_records(const std::string& text) {
    const std::string time_shape = "aaa aaa dd dd:dd:dd dddd\n|";
    size_t at = 0;
    while (at < text.size()) {
        if (text.size() - at < time_shape.size()) return at;
        for (size_t i = 0; i < time_shape.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[at + i]);
            const char want = time_shape[i];
            const bool fits = want == 'a'   ? std::isalpha(c) != 0
                              : want == 'd' ? std::isdigit(c) != 0 || (i == 8 && c == ' ')
                                            : c == static_cast<unsigned char>(want);
            if (!fits) return at + i;
        }
        const size_t end = text.find("\r\n", at + time_shape.size());
        if (end == std::string::npos) return at;
        const size_t stray = text.find_first_of("\r\n", at + time_shape.size());
        if (stray < end) return stray;
        at = end + 2;
    }
    return std::string::npos;
}

const std::string kCreated = "create avatar handle succ";

std::vector<std::string> quick_run(std::vector<std::string> more) {
    std::vector<std::string> args = {"--size", "16x8", "--output", "none"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Every byte of the log file belongs to a record in the library's layout:
// the program adds nothing between or inside records.
TEST_F(HostTest, LogFileHoldsTheRecordsExactly) {
    std::string log = path("records.log");
    ProcessResult r =
        run_with_double(quick_run({"--model-dir", Paths::model, "--mesh-dir", "x", "--frames", "2", "--log", log}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string text = read_file(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(first_byte_outside_records(text), std::string::npos) << text;
    EXPECT_EQ(count_of(text, kCreated), 1u);
    // The summary goes to standard error, the records do not.
    EXPECT_EQ(r.err.find("custom_param"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 frames rendered, 0 failed; time in QXAvatarEntryDoProcess per "
                         "frame: mean "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("99th percentile"), std::string::npos);
}

// A terminal is quiet by default: standard error shows the failures only,
// every record with --log-level info; a --log file keeps every record unless
// told otherwise.
TEST_F(HostTest, LogLevelChoosesTheRecords) {
    // No model directory: level 1 "init" records and level 3 failures.
    struct Case {
        const char* level;  // null: no --log-level
        bool into_file;     // --log FILE
        bool progress_shown;
        bool failures_shown;
    };
    for (Case c :
         {Case{nullptr, false, false, true}, Case{"info", false, true, true}, Case{"error", false, false, true},
          Case{"none", false, false, false}, Case{nullptr, true, true, true}, Case{"error", true, false, true}}) {
        SCOPED_TRACE(std::string(c.level != nullptr ? c.level : "(default)") + (c.into_file ? " into --log" : ""));
        std::vector<std::string> args = quick_run({"--params", params_without_model_dir(), "--frames", "1"});
        if (c.level != nullptr) args.insert(args.end(), {"--log-level", c.level});
        if (c.into_file) args.insert(args.end(), {"--log", path("records.log")});
        ProcessResult r = run_with_double(args);
        EXPECT_EQ(r.exit_code, 1);
        const std::string shown = c.into_file ? read_file(path("records.log")) : r.err;
        EXPECT_EQ(shown.find("init, custom_param:") != std::string::npos, c.progress_shown);
        EXPECT_EQ(shown.find("|confirm avatar, but model_dir is emptry\r\n") != std::string::npos, c.failures_shown);
        if (c.into_file) {
            EXPECT_EQ(r.err.find("|confirm avatar"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find("0 frames rendered, 1 failed"), std::string::npos);
    }
}

TEST_F(HostTest, CustomParamReachesTheInitRecord) {
    const std::string text = "session 7 at 100% \"quoted\" \\ and more";
    ProcessResult r = run_with_double(quick_run({"--model-dir", Paths::model, "--mesh-dir", "x", "--frames", "0",
                                                 "--custom-param", text, "--log-level", "info"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("|init, custom_param:" + text + "\r\n"), std::string::npos) << r.err;
}

// The program writes the JSON text; the library reads it back. Every byte
// that needs escaping must come back as it was typed.
TEST_F(HostTest, DirectoriesArriveAsTyped) {
    const std::vector<std::string> names = {
        "plain/dir",         "with \"quotes\"",      "back\\slash\\", "C:\\models\\n1", "tab\there",      "line\nbreak",
        "bell\x07 and \x1f", "\xc3\xbcml\xc3\xa4ut", "percent %s %d", "slash/ and \\/", "{\"nested\":1}", " spaces "};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string log = path("escape.log");
        // The model directory must hold a config.ini; the others need not be there.
        const std::string model = path("models/" + name);
        std::filesystem::create_directories(model);
        write_file("models/" + name + "/config.ini", "[mesh]\nfile = a.glb\n");
        ProcessResult r = run_with_double(quick_run(
            {"--model-dir", model, "--mesh-dir", name, "--pendant-dir", name, "--frames", "1", "--log", log}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string text = read_file(log);
        EXPECT_NE(text.find("|confirm avatar, _cur_model_dir:" + model + " _cur_mesh_dir:" + name + "\r\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("|update pendant dir:" + name + "\r\n"), std::string::npos) << text;
    }
}

TEST_F(HostTest, ParamsFileIsSentAsItIs) {
    // Comments are the library's business; the program must not touch them.
    std::string params = write_file("p.json",
                                    "/* first */ {\"model_dir\": \"m\", // model\n"
                                    " \"mesh_dir\": \"x\"}");
    ProcessResult r = run_with_double(quick_run({"--params", params, "--frames", "1", "--log-level", "info"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("_cur_model_dir:m _cur_mesh_dir:x"), std::string::npos) << r.err;
}

// A switched model directory re-creates the renderer handle; a switched
// pendant directory goes into the live one.
TEST_F(HostTest, SwitchOfModelRecreatesTheHandle) {
    std::string model2 = write_file("model2.json", "{\"model_dir\": \"model_two\"}");
    std::string pendant = write_file("glasses.json", "{\"pendant_dir\": \"glasses\"}");
    std::string log = path("switch.log");
    ProcessResult r =
        run_with_double(quick_run({"--model-dir", Paths::model, "--mesh-dir", "x", "--pendant-dir", "hat", "--frames",
                                   "6", "--switch-at", "2:" + pendant, "--switch-at", "4:" + model2, "--log", log}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string text = read_file(log);
    EXPECT_EQ(count_of(text, kCreated), 2u) << text;
    size_t first = text.find("_cur_model_dir:" + Paths::model);
    size_t glasses = text.find("update pendant dir:glasses");
    size_t second = text.find("_cur_model_dir:model_two");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(glasses, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, glasses);
    EXPECT_LT(glasses, second);
    EXPECT_LT(second, text.rfind(kCreated));
}

// "before frame N": N frames are rendered with the old text. A switch to an
// empty model directory makes exactly the frames from N on fail, and a
// second switch at the same frame runs after the first.
TEST_F(HostTest, SwitchAppliesBeforeItsFrame) {
    std::string off = write_file("off.json", "{\"model_dir\": \"\"}");
    std::string on = write_file("on.json", "{\"model_dir\": \"m2\"}");
    struct Case {
        std::vector<std::string> switches;
        const char* summary;
    };
    for (const Case& c :
         {Case{{"3:" + off}, "3 frames rendered, 2 failed"}, Case{{"0:" + off}, "0 frames rendered, 5 failed"},
          Case{{"1:" + off, "2:" + on}, "4 frames rendered, 1 failed"},
          Case{{"2:" + on, "2:" + off}, "2 frames rendered, 3 failed"},
          Case{{"2:" + off, "2:" + on}, "5 frames rendered, 0 failed"}}) {
        std::vector<std::string> args = {"--model-dir", Paths::model, "--mesh-dir",  "x",
                                         "--frames",    "5",          "--log-level", "none"};
        for (const std::string& s : c.switches) args.insert(args.end(), {"--switch-at", s});
        SCOPED_TRACE(c.summary);
        ProcessResult r = run_with_double(quick_run(args));
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
    }
}

TEST_F(HostTest, SwitchBeyondTheLastFrameIsReported) {
    std::string p = write_file("p.json", "{}");
    ProcessResult r = run_with_double(quick_run({"--model-dir", Paths::model, "--mesh-dir", "x", "--frames", "2",
                                                 "--switch-at", "9:" + p, "--log-level", "none"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("--switch-at 9:" + p + ": not reached, the run had 2 frames"), std::string::npos) << r.err;
    ProcessResult one = run_with_double(quick_run({"--model-dir", Paths::model, "--mesh-dir", "x", "--frames", "1",
                                                   "--switch-at", "9:" + p, "--log-level", "none"}));
    EXPECT_NE(one.err.find("not reached, the run had 1 frame\n"), std::string::npos) << one.err;
}

}  // namespace
