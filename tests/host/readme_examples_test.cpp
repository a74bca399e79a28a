// The README's commands, run as they are written (with the renderer double
// in place of the drawing renderer), where ffmpeg is installed.
#include <filesystem>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform.h"

namespace {

// The indented command block of the README that starts with first_line,
// up to the next blank line, its indentation removed.
std::string readme_block(const std::string& first_line) {
    const std::string readme = read_file(Paths::source_dir + "/README.md");
    // The match is on the start of a command only, so "ffmpeg -i in.mp4" finds the whole pipeline
    // that begins with it. The four spaces keep a mention in running text from matching.
    size_t start = readme.find("    " + first_line);
    // An empty result lets the caller fail with a message that names the lacking example.
    if (start == std::string::npos) return "";
    // When the block ends the README, end is npos and the length passed to substr is cut to what
    // is left.
    size_t end = readme.find("\n\n", start);
    std::string block;
    for (const std::string& line : split_lines(readme.substr(start, end - start))) {
        // Just four spaces go, so a continuation line keeps its deeper indentation, and the line
        // break put back lets bash join lines that end in a backslash.
        block += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
    }
    return block;
}

// The search resumes behind the inserted text: a program path that itself ends in
// build/bin/avatar_host would otherwise be replaced again without end. from must not be empty,
// since an empty text matches everywhere.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// "key=value" lines of ffprobe for the first video stream of file.
std::string probe_video(const std::string& file) {
    ProcessResult r = run_process({host_platform::find_on_path("ffprobe"), "-v", "error", "-select_streams", "v:0",
                                   "-count_frames", "-show_entries", "stream=nb_read_frames,r_frame_rate,pix_fmt",
                                   "-of", "default=noprint_wrappers=1", file});
    return r.out;
}

class ReadmeExample : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (host_platform::find_on_path("ffmpeg").empty() || host_platform::find_on_path("ffprobe").empty()) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
    }

    // A short clip at 30 fps, with a tone when sound.
    void make_input(const std::string& name, int frames, const std::string& size = "1280x720", bool sound = false) {
        std::vector<std::string> argv = {host_platform::find_on_path("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                         "testsrc=size=" + size + ":rate=30"};
        if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine", "-shortest"});
        argv.insert(argv.end(), {"-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", path(name)});
        ProcessResult r = run_process(argv);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    // Runs the block in the scratch directory with the program of this build,
    // the repository's samples there as in the repository's root.
    ProcessResult run_block(std::string block) {
        std::error_code ec;
        std::filesystem::create_directory_symlink(Paths::samples, path("samples"), ec);
        replace_all(block, "build/bin/avatar_host", Paths::program + " --entry " + Paths::double_entry);
        return run_process({"/bin/bash", "-o", "pipefail", "-c", "cd '" + scratch_ + "' && " + block});
    }
};

TEST_F(ReadmeExample, PipeWritesTheInputsFramesAtItsRate) {
    std::string block = readme_block("ffmpeg -i in.mp4");
    ASSERT_FALSE(block.empty()) << "the README has no pipe example";
    make_input("in.mp4", 12);
    ProcessResult r = run_block(block);
    ASSERT_EQ(r.exit_code, 0) << block << r.err;
    EXPECT_EQ(probe_video(path("out.mp4")), "pix_fmt=yuv420p\nr_frame_rate=30/1\nnb_read_frames=12\n");
}

TEST_F(ReadmeExample, OwnAvatarCommandsWork) {
    std::string block = readme_block("build/bin/avatar_host --avatar me.glb");
    ASSERT_FALSE(block.empty()) << "the README has no --avatar example";
    std::filesystem::copy_file(Paths::samples + "/mesh/sample_avatar.glb", path("me.glb"));
    make_input("talk.mp4", 15, "96x54", true);
    ProcessResult r = run_block(block);
    ASSERT_EQ(r.exit_code, 0) << block << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("frames/frame_000029.png")));
    const std::string facts = probe_video(path("talk-avatar.mp4"));
    EXPECT_EQ(facts, "pix_fmt=yuv420p\nr_frame_rate=30/1\nnb_read_frames=15\n");
    ProcessResult audio =
        run_process({host_platform::find_on_path("ffprobe"), "-v", "error", "-select_streams", "a", "-show_entries",
                     "stream=codec_type", "-of", "csv=p=0", path("talk-avatar.mp4")});
    EXPECT_EQ(audio.out, "audio\n");
}

}  // namespace
