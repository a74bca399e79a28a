// Exit code 2 and its one-line message for every kind of unusable request,
// and exit code 1 when frames fail.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform.h"

namespace {

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // "{tmp}" stands for the scratch directory, "{src}" the repository
    const char* message_part;       // must appear in the message; "{tmp}" too
    std::vector<std::string> env = {};
};

std::string fill_in(std::string text, const std::string& tmp) {
    for (size_t at = text.find("{tmp}"); at != std::string::npos; at = text.find("{tmp}")) {
        text.replace(at, 5, tmp);
    }
    for (size_t at = text.find("{src}"); at != std::string::npos; at = text.find("{src}")) {
        text.replace(at, 5, Paths::source_dir);
    }
    return text;
}

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedRequest : public HostTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequest, ExitsWithTwoAndOneLineNamingTheCulprit) {
    const RefusedCase& c = GetParam();
    write_file("not_a_png.png", "this is text, not an image\n");
    write_file("regular_file", "x");
    write_file("broken.glb", "glTF? no");
    std::filesystem::create_directories(path("empty_dir"));

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill_in(a, scratch_));
    // A case about the library names its own --entry.
    bool own_entry = std::find(args.begin(), args.end(), "--entry") != args.end();
    ProcessResult r = own_entry ? run_default(args, "", c.env)
                                : run_with_double(args, "", c.env);

    EXPECT_EQ(r.exit_code, 2) << r.err;
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("avatar_host: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(fill_in(c.message_part, scratch_)), std::string::npos) << lines[0];
    EXPECT_TRUE(r.out.empty());
}

const std::vector<std::string> kNoOut = {"--output", "none"};

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& more = kNoOut) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRequest,
    ::testing::Values(
        // The program's own checks come first, before any library is loaded.
        RefusedCase{"SizeZero", with({"--size", "0x10"}), "--size: '0x10'"},
        RefusedCase{"SizeNoHeight", with({"--size", "10x"}), "--size"},
        RefusedCase{"SizeOneNumber", with({"--size", "640"}), "--size"},
        RefusedCase{"SizeNegative", with({"--size", "-5x5"}), "--size"},
        RefusedCase{"SizeThreeParts", with({"--size", "10x10x3"}), "--size"},
        RefusedCase{"SizeTooWide", with({"--size", "8193x10"}), "--size"},
        RefusedCase{"SizeOverflows", with({"--size", "99999999999999999999999x1"}), "--size"},
        RefusedCase{"SizeWithSign", with({"--size", "+10x10"}), "--size"},
        RefusedCase{"FramesNegative", with({"--frames", "-1"}), "--frames"},
        RefusedCase{"FramesNotANumber", with({"--frames", "1e3"}), "--frames: '1e3'"},
        RefusedCase{"FramesHuge", with({"--frames", "123456789012345"}), "--frames"},
        RefusedCase{"Format", with({"--format", "yuv420"}), "--format: 'yuv420'"},
        RefusedCase{"LogLevel", with({"--log-level", "loud"}), "--log-level: 'loud'"},
        RefusedCase{"FpsZero", {"--fps", "0", "--video", "{tmp}/v.mp4"}, "--fps"},
        RefusedCase{"SwitchWithoutFile", with({"--switch-at", "5"}), "--switch-at: '5'"},
        RefusedCase{"SwitchFrameNotANumber", with({"--switch-at", "x:{tmp}/regular_file"}),
                    "--switch-at"},
        RefusedCase{"SwitchFileMissing", with({"--switch-at", "3:{tmp}/gone.json"}),
                    "{tmp}/gone.json"},
        RefusedCase{"ParamsFileMissing", with({"--params", "{tmp}/gone.json"}),
                    "--params: cannot read {tmp}/gone.json"},
        RefusedCase{"ParamsWithDirectory", with({"--params", "{tmp}/regular_file",
                                                 "--model-dir", "m"}),
                    "--model-dir"},
        RefusedCase{"AvatarWithModelDir", with({"--avatar", "{tmp}/broken.glb", "--model-dir", "m"}),
                    "--model-dir"},
        RefusedCase{"AvatarWithParams", with({"--avatar", "{tmp}/broken.glb", "--params",
                                              "{tmp}/regular_file"}),
                    "--params"},
        RefusedCase{"AvatarDirWithoutAvatar", with({"--avatar-dir", "{tmp}/kept"}),
                    "--avatar-dir"},
        RefusedCase{"AvatarMissing", with({"--avatar", "{tmp}/gone.glb"}),
                    "--avatar: no such file: {tmp}/gone.glb"},
        RefusedCase{"AvatarOfAnotherKind", with({"--avatar", "{tmp}/not_a_png.png"}),
                    "--avatar: {tmp}/not_a_png.png is not a .glb, .gltf or .vrm file"},
        RefusedCase{"AvatarNotGltf", with({"--avatar", "{tmp}/broken.glb"}),
                    "--avatar: {tmp}/broken.glb: not a readable glTF file"},
        // A file on which the glTF parser throws (found by fuzzing the renderer's loader).
        RefusedCase{"AvatarTheParserThrowsOn",
                    with({"--avatar", "{src}/fuzz/regressions/gltf_loader/gltf_loader-out-of-range.glb"}),
                    "gltf_loader-out-of-range.glb: not a readable glTF file: the glTF parser rejected the file"},
        RefusedCase{"UnknownOption", with({"--colour", "red"}), "--colour"},
        RefusedCase{"NoOutputChosen", {"--frames", "1"}, "--output"},
        RefusedCase{"StdinMixedWithFiles", with({"--input", "-", "{tmp}/not_a_png.png"}),
                    "--input"},
        // Unreadable inputs.
        RefusedCase{"PngNotAnImage", with({"--input", "{tmp}/not_a_png.png"}),
                    "{tmp}/not_a_png.png"},
        RefusedCase{"PngMissing", with({"--input", "{tmp}/gone.png"}), "{tmp}/gone.png"},
        RefusedCase{"PngGlobMatchesNothing", with({"--input", "{tmp}/empty_dir/*.png"}),
                    "{tmp}/empty_dir/*.png"},
        RefusedCase{"PngDirectoryEmpty", with({"--input", "{tmp}/empty_dir"}),
                    "{tmp}/empty_dir"},
        // Unwritable outputs.
        RefusedCase{"OutputUnderAFile", {"--output", "{tmp}/regular_file/frames"},
                    "--output: cannot create the directory {tmp}/regular_file/frames: Not a "
                    "directory"},
        RefusedCase{"OutputIsAFile", {"--output", "{tmp}/regular_file"},
                    "--output: cannot create the directory {tmp}/regular_file: File exists"},
        RefusedCase{"VideoUnderAFile", {"--video", "{tmp}/regular_file/v.mp4"},
                    "--video: cannot create the directory {tmp}/regular_file: File exists"},
        RefusedCase{"FpsTooHigh", {"--fps", "1001", "--video", "{tmp}/v.mp4"}, "--fps: '1001'"},
        RefusedCase{"LogUnderAFile", with({"--log", "{tmp}/regular_file/log.txt"}),
                    "--log: cannot create the directory {tmp}/regular_file: File exists"},
        RefusedCase{"VideoWithoutFfmpeg", {"--video", "{tmp}/v.mp4"},
                    "--video: ffmpeg is not installed (not on PATH); install ffmpeg",
                    {"PATH={tmp}/empty_dir"}},
        RefusedCase{"VideoInputWithoutFfmpeg", with({"--input", "{tmp}/regular_file"}),
                    "--input: ffprobe is not installed (not on PATH); install ffmpeg",
                    {"PATH={tmp}/empty_dir"}},
        // Unusable libraries.
        RefusedCase{"LibraryPathEmpty", {"--entry", "", "--output", "none"},
                    "--entry: the path is empty"},
        RefusedCase{"LibraryMissing", {"--entry", "{tmp}/libgone.so", "--output", "none"},
                    "{tmp}/libgone.so"},
        RefusedCase{"LibraryNotAnEntryLibrary",
                    {"--entry", DOUBLE_RENDERER_LIBRARY, "--output", "none"},
                    "has no function QXAvatarEntrySetLogCallback"},
        RefusedCase{"LibraryNotALibrary", {"--entry", "{tmp}/not_a_png.png", "--output", "none"},
                    "{tmp}/not_a_png.png"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A directory that cannot be made is reported with the system's own reason,
// not with the "No such file or directory" of a check after the failure.
TEST_F(HostTest, UnwritableParentGivesTheRealReason) {
    // Root may write anywhere but into /sys; others not into a 0555 folder.
    std::string parent = path("read_only");
    std::filesystem::create_directories(parent);
    std::filesystem::permissions(parent, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    std::string target = parent + "/frames";
    if (mkdir(target.c_str(), 0755) == 0) {
        rmdir(target.c_str());
        if (!std::filesystem::is_directory("/sys")) GTEST_SKIP() << "no read-only folder here";
        target = "/sys/avatar_host_test_frames";
        if (mkdir(target.c_str(), 0755) == 0) {
            rmdir(target.c_str());
            GTEST_SKIP() << "every folder is writable here";
        }
    }
    const std::string reason = std::strerror(errno);
    ProcessResult r = run_with_double({"--size", "8x8", "--frames", "1", "--output", target});
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--output: cannot create the directory " + target + ": " + reason),
              std::string::npos)
        << r.err;
}

// Missing parents of --output, --video and --log are made.
TEST_F(HostTest, MissingParentsAreMade) {
    std::vector<std::string> args = {"--model-dir", "m", "--mesh-dir", "x", "--size", "8x8",
                                     "--frames", "1", "--output", path("a/b/frames"), "--log",
                                     path("c/d/log.txt")};
    bool video = !host_platform::find_on_path("ffmpeg").empty();
    if (video) args.insert(args.end(), {"--video", path("e/f/v.mp4")});
    ProcessResult r = run_with_double(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("a/b/frames/frame_000000.png")));
    EXPECT_TRUE(std::filesystem::exists(path("c/d/log.txt")));
    if (video) {
        EXPECT_TRUE(std::filesystem::exists(path("e/f/v.mp4")));
    }
}

// A log file that fills up loses records: the run says so and ends with 2.
TEST_F(HostTest, FullLogFileGivesTwo) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ProcessResult r = run_with_double({"--size", "8x8", "--frames", "1", "--output", "none",
                                       "--log", "/dev/full"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--log: writing records to /dev/full failed"), std::string::npos)
        << r.err;
}

// A library that lacks one of the five functions is named with that function.
TEST_F(HostTest, LibraryWithoutOneFunctionNamesIt) {
    ProcessResult r = run_default({"--entry", PARTIAL_ENTRY_LIBRARY, "--output", "none"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("has no function QXAvatarEntryUpdateRuntimeParam"), std::string::npos)
        << r.err;
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
}

// Without a model directory the library refuses every frame: exit code 1,
// the records say why, the summary counts the failures.
TEST_F(HostTest, FailingFramesGiveOneAndTheRecordsSayWhy) {
    ProcessResult r = run_with_double({"--size", "32x16", "--frames", "3", "--output", "none"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(count_of(r.err, "|confirm avatar, but model_dir is emptry\r\n"), 3u) << r.err;
    EXPECT_NE(r.err.find("0 frames rendered, 3 failed"), std::string::npos) << r.err;
}

// An unparsable parameter text is the library's call: reported, exit code 1.
TEST_F(HostTest, RefusedParameterTextGivesOne) {
    std::string params = write_file("broken.json", "{\"model_dir\": ");
    ProcessResult r = run_with_double({"--params", params, "--size", "8x8", "--frames", "1",
                                       "--output", "none"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("parse the usr data failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("refused the parameter text (result 12)"), std::string::npos) << r.err;
}

TEST_F(HostTest, HelpExitsWithZero) {
    ProcessResult r = run_process({Paths::program, "--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--entry", "--log-level", "--custom-param", "--switch-at",
                               "--input", "--output", "--video", "--size", "--format"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
