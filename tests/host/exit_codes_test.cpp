// Exit code 2 and its one-line message for every kind of unusable request,
// and exit code 1 when frames fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "frame_sinks.h"
#include "host_fixture.h"
#include "platform.h"
#include "test_pattern.h"

namespace {

// Starts the host program as a child process and judges it from outside, by its exit code or
// ending signal, its two output streams and the files it leaves. One table holds requests that
// must be refused, a second holds interrupts sent to a run under way, and single tests cover log,
// library, parameter and overwrite behaviour. Small helpers read results back, so that the frame
// count in the summary can be held against the PNG files and the video. Tests share constants but
// no files, because the fixture makes a fresh scratch directory for each one.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // "{tmp}" stands for the scratch directory, "{src}" the repository
    const char* message_part;       // must appear in the message; "{tmp}" too
    std::vector<std::string> env = {};
    // A case that names no avatar source (--model-dir, --mesh-dir, --params,
    // --avatar) is run with --model-dir and --mesh-dir, unless it is about that.
    bool given_an_avatar = true;
};

// Replaces every occurrence of both marks, restarting the search from the front after each
// replacement, so neither path may itself contain a mark or the loop would not end. The 5 is the
// length of either mark. With tmp "/tmp/t", "3:{tmp}/gone.json" becomes "3:/tmp/t/gone.json".
std::string fill_in(std::string text, const std::string& tmp) {
    for (size_t at = text.find("{tmp}"); at != std::string::npos; at = text.find("{tmp}")) {
        text.replace(at, 5, tmp);
    }
    for (size_t at = text.find("{src}"); at != std::string::npos; at = text.find("{src}")) {
        text.replace(at, 5, Paths::source_dir);
    }
    return text;
}

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedRequest : public HostTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequest, ExitsWithTwoAndOneLineNamingTheCulprit) {
    const RefusedCase& c = GetParam();
    write_file("not_a_png.png", "this is text, not an image\n");
    write_file("regular_file", "x");
    write_file("broken.glb", "glTF? no");
    std::filesystem::create_directories(path("empty_dir"));
    std::filesystem::create_directories(path("earlier_run"));
    write_file("earlier_run/frame_000007.png", "a frame of an earlier run");

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill_in(a, scratch_));
    const bool names_an_avatar = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--model-dir" || a == "--mesh-dir" || a == "--params" || a == "--avatar";
    });
    if (c.given_an_avatar && !names_an_avatar) {
        args.insert(args.end(), {"--model-dir", Paths::model, "--mesh-dir", "x"});
    }
    // A case about the library names its own --entry.
    bool own_entry = std::find(args.begin(), args.end(), "--entry") != args.end();
    ProcessResult r = own_entry ? run_default(args, "", c.env) : run_with_double(args, "", c.env);

    EXPECT_EQ(r.exit_code, 2) << r.err;
    std::vector<std::string> lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("avatar_host: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(fill_in(c.message_part, scratch_)), std::string::npos) << lines[0];
    EXPECT_TRUE(r.out.empty());
}

// Added to cases that are not about output, because a request that chooses no output is refused
// for that alone, as NoOutputChosen shows.
const std::vector<std::string> kNoOut = {"--output", "none"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more = kNoOut) {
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
        RefusedCase{"SwitchFrameNotANumber", with({"--switch-at", "x:{tmp}/regular_file"}), "--switch-at"},
        RefusedCase{"SwitchFileMissing", with({"--switch-at", "3:{tmp}/gone.json"}), "{tmp}/gone.json"},
        RefusedCase{"ParamsFileMissing", with({"--params", "{tmp}/gone.json"}),
                    "--params: cannot read {tmp}/gone.json"},
        RefusedCase{"ParamsWithDirectory", with({"--params", "{tmp}/regular_file", "--model-dir", "m"}), "--model-dir"},
        RefusedCase{"AvatarWithModelDir", with({"--avatar", "{tmp}/broken.glb", "--model-dir", "m"}), "--model-dir"},
        RefusedCase{"AvatarWithParams", with({"--avatar", "{tmp}/broken.glb", "--params", "{tmp}/regular_file"}),
                    "--params"},
        RefusedCase{"AvatarDirWithoutAvatar", with({"--avatar-dir", "{tmp}/kept"}), "--avatar-dir"},
        RefusedCase{"FollowFaceWithoutAvatar", with({"--follow-face"}), "--follow-face requires --avatar"},
        RefusedCase{"AvatarMissing", with({"--avatar", "{tmp}/gone.glb"}), "--avatar: no such file: {tmp}/gone.glb"},
        RefusedCase{"AvatarOfAnotherKind", with({"--avatar", "{tmp}/not_a_png.png"}),
                    "--avatar: {tmp}/not_a_png.png is not a .glb, .gltf or .vrm file"},
        RefusedCase{"AvatarNotGltf", with({"--avatar", "{tmp}/broken.glb"}),
                    "--avatar: {tmp}/broken.glb: not a readable glTF file"},
        // A file on which the glTF parser throws (found by fuzzing the renderer's loader).
        RefusedCase{"AvatarTheParserThrowsOn",
                    with({"--avatar", "{src}/fuzz/regressions/gltf_loader/gltf_loader-out-of-range.glb"}),
                    "gltf_loader-out-of-range.glb: not a readable glTF file: the glTF parser rejected the file"},
        RefusedCase{"UnknownOption", with({"--colour", "red"}), "--colour"},
        RefusedCase{"MistypedOption", with({"--modeldir", "m", "--mesh-dir", "x"}),
                    "--modeldir: no such option; did you mean --model-dir?"},
        RefusedCase{"MistypedOptionWithValue", with({"--log-levle=info"}),
                    "--log-levle: no such option; did you mean --log-level?"},
        // No avatar: said once, before anything starts.
        RefusedCase{"NoAvatar",
                    with({"--frames", "3"}),
                    "no avatar to draw: give --model-dir DIR and --mesh-dir DIR, or --avatar FILE",
                    {},
                    false},
        RefusedCase{"PendantWithoutAvatar",
                    with({"--pendant-dir", "{src}/samples/pendants/hat"}),
                    "no avatar to draw",
                    {},
                    false},
        RefusedCase{"ModelDirAlone", with({"--model-dir", "m"}),
                    "--model-dir needs --mesh-dir DIR as well (or --avatar FILE instead)"},
        RefusedCase{"MeshDirAlone", with({"--mesh-dir", "x"}),
                    "--mesh-dir needs --model-dir DIR as well (or --avatar FILE instead)"},
        RefusedCase{"NoOutputChosen", {"--frames", "1"}, "--output"},
        RefusedCase{"StdinMixedWithFiles", with({"--input", "-", "{tmp}/not_a_png.png"}), "--input"},
        // A model directory without the config.ini that the renderer reads.
        RefusedCase{"ModelDirMistyped", with({"--model-dir", "{src}/samples/modle", "--mesh-dir", "x"}),
                    "--model-dir: no such file: {src}/samples/modle/config.ini"},
        RefusedCase{"ModelDirWithoutConfig", with({"--model-dir", "{tmp}/empty_dir", "--mesh-dir", "x"}),
                    "--model-dir: no such file: {tmp}/empty_dir/config.ini"},
        // Unreadable inputs.
        RefusedCase{"PngNotAnImage", with({"--input", "{tmp}/not_a_png.png"}), "{tmp}/not_a_png.png"},
        RefusedCase{"PngMissing", with({"--input", "{tmp}/gone.png"}), "{tmp}/gone.png"},
        RefusedCase{"PngGlobMatchesNothing", with({"--input", "{tmp}/empty_dir/*.png"}),
                    "--input: no file matches {tmp}/empty_dir/*.png"},
        RefusedCase{"PngDirectoryEmpty", with({"--input", "{tmp}/empty_dir"}), "{tmp}/empty_dir"},
        // Unwritable outputs.
        RefusedCase{"OutputUnderAFile",
                    {"--output", "{tmp}/regular_file/frames"},
                    "--output: cannot create the directory {tmp}/regular_file/frames: Not a "
                    "directory"},
        RefusedCase{"OutputIsAFile",
                    {"--output", "{tmp}/regular_file"},
                    "--output: cannot create the directory {tmp}/regular_file: File exists"},
        RefusedCase{"OutputHoldsFrames",
                    {"--frames", "1", "--output", "{tmp}/earlier_run"},
                    "--output: {tmp}/earlier_run already holds frames (1 frame_*.png file); "
                    "give --overwrite to replace them"},
        RefusedCase{"VideoExists",
                    {"--video", "{tmp}/regular_file"},
                    "--video: {tmp}/regular_file already exists; give --overwrite to replace it"},
        RefusedCase{"VideoIsADirectory",
                    {"--video", "{tmp}/empty_dir", "--overwrite"},
                    "--video: {tmp}/empty_dir is a directory"},
        RefusedCase{"VideoUnderAFile",
                    {"--video", "{tmp}/regular_file/v.mp4"},
                    "--video: cannot create the directory {tmp}/regular_file: File exists"},
        RefusedCase{"FpsTooHigh", {"--fps", "1001", "--video", "{tmp}/v.mp4"}, "--fps: '1001'"},
        RefusedCase{"LogUnderAFile", with({"--log", "{tmp}/regular_file/log.txt"}),
                    "--log: cannot create the directory {tmp}/regular_file: File exists"},
        RefusedCase{"VideoWithoutFfmpeg",
                    {"--video", "{tmp}/v.mp4"},
                    "--video: ffmpeg is not installed (not on PATH); install ffmpeg",
                    {"PATH={tmp}/empty_dir"}},
        RefusedCase{"VideoInputWithoutFfmpeg",
                    with({"--input", "{tmp}/regular_file"}),
                    "--input: ffprobe is not installed (not on PATH); install ffmpeg",
                    {"PATH={tmp}/empty_dir"}},
        // Unusable libraries.
        RefusedCase{"LibraryPathEmpty", {"--entry", "", "--output", "none"}, "--entry: the path is empty"},
        RefusedCase{"LibraryMissing", {"--entry", "{tmp}/libgone.so", "--output", "none"}, "{tmp}/libgone.so"},
        RefusedCase{"LibraryNotAnEntryLibrary",
                    {"--entry", DOUBLE_RENDERER_LIBRARY, "--output", "none"},
                    "has no function QXAvatarEntrySetLogCallback"},
        RefusedCase{
            "LibraryNotALibrary", {"--entry", "{tmp}/not_a_png.png", "--output", "none"}, "{tmp}/not_a_png.png"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A directory that cannot be made is reported with the system's own reason,
// not with the "No such file or directory" of a check after the failure.
TEST_F(HostTest, UnwritableParentGivesTheRealReason) {
    // Root may write anywhere but into /sys; others not into a 0555 folder.
    std::string parent = path("read_only");
    std::filesystem::create_directories(parent);
    std::filesystem::permissions(parent, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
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
    ProcessResult r = run_with_double(
        {"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "8x8", "--frames", "1", "--output", target});
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--output: cannot create the directory " + target + ": " + reason), std::string::npos)
        << r.err;
}

// Missing parents of --output, --video and --log are made.
TEST_F(HostTest, MissingParentsAreMade) {
    std::vector<std::string> args = {"--model-dir", Paths::model,       "--mesh-dir", "x",        "--size",
                                     "8x8",         "--frames",         "1",          "--output", path("a/b/frames"),
                                     "--log",       path("c/d/log.txt")};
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

// A log file that fills up loses records: the run says so and ends with 1.
TEST_F(HostTest, FullLogFileGivesOne) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "8x8", "--frames", "1",
                                       "--output", "none", "--log", "/dev/full"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("--log: writing records to /dev/full failed"), std::string::npos) << r.err;
}

// A library that lacks one of the five functions is named with that function.
TEST_F(HostTest, LibraryWithoutOneFunctionNamesIt) {
    ProcessResult r = run_default(
        {"--entry", PARTIAL_ENTRY_LIBRARY, "--model-dir", Paths::model, "--mesh-dir", "x", "--output", "none"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("has no function QXAvatarEntryUpdateRuntimeParam"), std::string::npos) << r.err;
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
}

// Without a model directory the library refuses every frame: exit code 1,
// the records say why (shown by default), the summary counts the failures.
TEST_F(HostTest, FailingFramesGiveOneAndTheRecordsSayWhy) {
    ProcessResult r = run_with_double(
        {"--params", params_without_model_dir(), "--size", "32x16", "--frames", "3", "--output", "none"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(count_of(r.err, "|confirm avatar, but model_dir is emptry\r\n"), 3u) << r.err;
    EXPECT_NE(r.err.find("0 frames rendered, 3 failed"), std::string::npos) << r.err;
}

// An unparsable parameter text is the library's call: reported, exit code 1.
TEST_F(HostTest, RefusedParameterTextGivesOne) {
    std::string params = write_file("broken.json", "{\"model_dir\": ");
    ProcessResult r = run_with_double({"--params", params, "--size", "8x8", "--frames", "1", "--output", "none"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("parse the usr data failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("refused the parameter text (result 12)"), std::string::npos) << r.err;
}

// Interrupted runs, as Ctrl-C in a terminal (SIGINT to the whole foreground
// process group) or a service manager (SIGTERM) stop them: the frame in hand
// is finished, the video closed, the summary printed, exit code 130; every
// file with a frame's name holds a whole frame. The program runs in a
// session of its own, so the signal to its group reaches nothing else.
struct InterruptCase {
    const char* name;
    int signal_number;
    bool to_process_group;  // its render worker and ffmpeg would get it too
    bool drawing;           // the drawing renderer, with its render worker
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class InterruptedRun : public HostTest, public ::testing::WithParamInterface<InterruptCase> {};

// The build defines the macro as a number; cases that need real drawing skip themselves when it is
// 0.
constexpr bool kRendererDraws = QX_HOST_TEST_RENDERER_DRAWS != 0;

bool have_ffmpeg() {
    return !host_platform::find_on_path("ffmpeg").empty() && !host_platform::find_on_path("ffprobe").empty();
}

// A PNG file that was written to its end: it ends with the IEND chunk.
bool ends_with_iend(const std::string& file) {
    static const std::string kIend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    const std::string bytes = read_file(file);
    return bytes.size() > kIend.size() && bytes.compare(bytes.size() - kIend.size(), kIend.size(), kIend) == 0;
}

// The names in dir, sorted.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    // Directory iteration has no defined order, and callers compare the result with an ordered
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// N of the summary line "N frames rendered, 0 failed"; -1 without one.
int64_t frames_rendered(const std::string& err) {
    for (const std::string& line : split_lines(err)) {
        long long n = 0;
        char failed[8] = {0};
        if (std::sscanf(line.c_str(), "avatar_host: %lld frame%*[s] rendered, %7[0-9] failed", &n, failed) == 2) {
            return std::string(failed) == "0" ? n : -1;
        }
    }
    return -1;
}

// Every file of dir is a whole frame, frame_000000.png to frame_<n-1>.png.
void expect_whole_frames(const std::string& dir, int64_t n) {
    std::vector<std::string> want;
    for (int64_t i = 0; i < n; ++i) want.push_back(png_frame_file_name(i));
    // Comparing the whole listing finds gaps, surplus frames and leftover temporary files in one
    // go. Sorted names match counting order because the numbers are padded with zeros to six
    // digits.
    EXPECT_EQ(names_in(dir), want);
    Image image;
    for (const std::string& name : names_in(dir)) {
        EXPECT_TRUE(ends_with_iend(dir + "/" + name)) << name << " is cut short";
        EXPECT_TRUE(load_png(dir + "/" + name, 3, image)) << name;
    }
}

TEST_P(InterruptedRun, FinishesTheFrameInHandClosesTheVideoAndExits130) {
    const InterruptCase& c = GetParam();
    if (c.drawing && !kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    const int width = 96, height = 54;
    std::vector<std::string> args = {Paths::program};
    if (!c.drawing) args.insert(args.end(), {"--entry", Paths::double_entry});
    args.insert(args.end(), {"--model-dir", Paths::samples + "/model", "--mesh-dir", Paths::samples + "/mesh", "--size",
                             std::to_string(width) + "x" + std::to_string(height), "--frames", "1000000000", "--output",
                             path("frames")});
    const bool video = have_ffmpeg();
    if (video) args.insert(args.end(), {"--video", path("v.mp4")});
    RunningProcess host(args, c.drawing ? drawing_renderer_env() : std::vector<std::string>{}, true);
    const std::string third = path("frames/frame_000002.png");
    ASSERT_TRUE(host.pump_until([&] { return std::filesystem::exists(third); })) << host.err();
    ASSERT_EQ(c.to_process_group ? killpg(host.pid(), c.signal_number) : kill(host.pid(), c.signal_number), 0);
    const ProcessResult r = host.finish();

    EXPECT_EQ(r.exit_code, 130) << r.err;
    const int64_t frames = frames_rendered(r.err);
    ASSERT_GE(frames, 3) << r.err;
    EXPECT_NE(r.err.find("avatar_host: interrupted: stopping after " + std::to_string(frames) + " frames"),
              std::string::npos)
        << r.err;
    expect_whole_frames(path("frames"), frames);
    if (video) {
        const ProcessResult probe =
            run_process({host_platform::find_on_path("ffprobe"), "-v", "error", "-count_frames", "-show_entries",
                         "stream=nb_read_frames", "-of", "default=noprint_wrappers=1", path("v.mp4")});
        EXPECT_EQ(probe.out, "nb_read_frames=" + std::to_string(frames) + "\n") << probe.err;
    }
    if (c.drawing) {
        // The last frames still have the avatar: its worker was not stopped.
        for (int64_t index : {frames - 2, frames - 1}) {
            Image image;
            ASSERT_TRUE(load_png(path("frames/" + png_frame_file_name(index)), 3, image));
            std::vector<uint8_t> pattern(image.pixels.size());
            draw_test_pattern(pattern.data(), width, height, 3, index);
            size_t changed = 0;
            for (size_t i = 0; i < pattern.size(); i += 3) {
                if (std::memcmp(&pattern[i], &image.pixels[i], 3) != 0) ++changed;
            }
            EXPECT_GT(changed, pattern.size() / 3 / 20) << "frame " << index << " lacks the avatar";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InterruptedRun,
                         ::testing::Values(InterruptCase{"SigintToTheProgram", SIGINT, false, false},
                                           InterruptCase{"SigtermToTheProgram", SIGTERM, false, false},
                                           InterruptCase{"SigintToItsProcessGroup", SIGINT, true, false},
                                           InterruptCase{"SigintToItsProcessGroupWhileItDraws", SIGINT, true, true}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// Ctrl-C twice: the second one stops the program at once, here while it
// waits for an encoder that does not finish; the frames written stay whole.
TEST_F(HostTest, SecondInterruptStopsAtOnce) {
    // The encoder takes every frame, then waits until the test lets it go.
    std::filesystem::create_directories(path("fake_bin"));
    const std::string hold = path("hold");
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    const int held = open(hold.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    write_file("fake_bin/ffmpeg", "#!/bin/sh\ncat >/dev/null\nexec cat '" + hold + "' >/dev/null\n");
    chmod(path("fake_bin/ffmpeg").c_str(), 0755);

    RunningProcess host(
        {Paths::program, "--entry", Paths::double_entry, "--model-dir", Paths::model, "--mesh-dir", "x", "--size",
         "8x8", "--frames", "1000000000", "--output", path("frames"), "--video", path("v.mp4")},
        {"PATH=" + path("fake_bin") + ":/usr/bin:/bin"}, true);
    const std::string third = path("frames/frame_000002.png");
    ASSERT_TRUE(host.pump_until([&] { return std::filesystem::exists(third); })) << host.err();
    ASSERT_EQ(kill(host.pid(), SIGINT), 0);
    ASSERT_TRUE(host.pump_until([&] { return host.err().find("closing the video") != std::string::npos; }))
        << host.err();
    ASSERT_EQ(kill(host.pid(), SIGINT), 0);
    const ProcessResult r = host.finish();
    close(held);

    EXPECT_EQ(r.signal, SIGINT) << r.err;
    const std::vector<std::string> names = names_in(path("frames"));
    ASSERT_GE(names.size(), 3u);
    expect_whole_frames(path("frames"), static_cast<int64_t>(names.size()));
}

// A full disk, on a small tmpfs: the run ends with 1 and says so, naming the
// path, and leaves no broken video (nor its temporary file) behind, also
// when ffmpeg's exit code says that all went well (it exits 0 when the end
// of an mp4 does not fit). Frames written before stay whole.
struct FullDiskCase {
    const char* name;
    size_t free_bytes;  // left free on a 64 KiB disk
    const char* size;
    const char* frames;
    bool video;                // else PNG files
    const char* message_part;  // "{disk}" stands for the disk's folder
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public HostTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    void TearDown() override {
        if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
        HostTest::TearDown();
    }
    // A tmpfs of 64 KiB at disk_; false when this process may not mount one.
    bool mount_disk(std::string& why) {
        disk_ = path("disk");
        std::filesystem::create_directories(disk_);
        if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            why = std::string("cannot mount a tmpfs here (as root it can): ") + std::strerror(errno);
            return false;
        }
        mounted_ = true;
        return true;
    }
    std::string disk_;
    bool mounted_ = false;
};

TEST_P(FullDisk, IsAFailureThatNamesThePath) {
    const FullDiskCase& c = GetParam();
    if (c.video && !have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string why;
    if (!mount_disk(why)) GTEST_SKIP() << why;
    // The disk filled up to free_bytes by a file of the user's.
    struct statvfs disk {};
    ASSERT_EQ(statvfs(disk_.c_str(), &disk), 0);
    const size_t available = static_cast<size_t>(disk.f_bavail) * disk.f_frsize;
    ASSERT_GE(available, c.free_bytes);
    write_file("disk/filler", std::string(available - c.free_bytes, 'f'));

    std::vector<std::string> args = {"--model-dir", Paths::model, "--mesh-dir", "x",           "--size",
                                     c.size,        "--frames",   c.frames,     "--log-level", "none"};
    if (c.video) {
        args.insert(args.end(), {"--video", disk_ + "/v.mp4"});
    } else {
        args.insert(args.end(), {"--output", disk_ + "/frames"});
    }
    ProcessResult r = run_with_double(args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::string part = c.message_part;
    part.replace(part.find("{disk}"), 6, disk_);
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" rendered, 0 failed"), std::string::npos) << r.err;
    if (c.video) {
        EXPECT_EQ(names_in(disk_), std::vector<std::string>{"filler"});
    } else {
        const std::vector<std::string> names = names_in(disk_ + "/frames");
        ASSERT_FALSE(names.empty());
        expect_whole_frames(disk_ + "/frames", static_cast<int64_t>(names.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FullDisk,
                         ::testing::Values(
                             // The frames fit; the end of the mp4, written last, does not.
                             FullDiskCase{"VideoWhoseEndDoesNotFit", 4096, "96x54", "90", true,
                                          "--video: no space left on the device for {disk}/v.mp4 after 90 frames; it "
                                          "is not written (ffmpeg: "},
                             FullDiskCase{"VideoWhoseFramesDoNotFit", 0, "640x360", "150", true,
                                          "--video: no space left on the device for {disk}/v.mp4 after "},
                             FullDiskCase{"PngFrames", 16384, "320x180", "30", false,
                                          "--output: cannot write {disk}/frames/frame_"}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

// --overwrite: the frames of an earlier run are replaced, all of them (a
// shorter run leaves none of the old ones behind); other files stay.
TEST_F(HostTest, OverwriteReplacesTheFramesOfAnEarlierRun) {
    std::filesystem::create_directories(path("frames"));
    for (int i = 0; i < 4; ++i) write_file("frames/" + png_frame_file_name(i), "an old frame");
    write_file("frames/notes.txt", "the user's own");
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "8x8", "--frames", "2",
                                       "--output", path("frames"), "--overwrite"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names_in(path("frames")),
              (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "notes.txt"}));
    Image image;
    EXPECT_TRUE(load_png(path("frames/frame_000001.png"), 3, image));
    EXPECT_EQ(read_file(path("frames/notes.txt")), "the user's own");
}

TEST_F(HostTest, HelpExitsWithZero) {
    ProcessResult r = run_process({Paths::program, "--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--entry", "--log-level", "--custom-param", "--switch-at", "--input", "--output",
                               "--overwrite", "--video", "--size", "--format"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
