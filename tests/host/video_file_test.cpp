// Video files in and out through ffmpeg child processes: the input's own
// size, rate and sound kept, failures of the child reported in its own
// words with the frames before them kept, and names passed as they are.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "host_fixture.h"
#include "platform.h"

namespace {

bool have_ffmpeg() {
    return !host_platform::find_on_path("ffmpeg").empty() &&
           !host_platform::find_on_path("ffprobe").empty();
}

#define REQUIRE_FFMPEG() \
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed"

class VideoFileTest : public HostTest {
protected:
    // A clip of 64x36 at 25 fps, one second, with a sine tone when sound.
    std::string make_clip(const std::string& name, bool sound) {
        std::vector<std::string> argv = {host_platform::find_on_path("ffmpeg"), "-v", "error",
                                         "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25"};
        if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440"});
        argv.insert(argv.end(), {"-t", "1", "-pix_fmt", "yuv420p", path(name)});
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return path(name);
    }

    // ffprobe's "key=value" lines for the file's streams.
    std::string probe(const std::string& file) {
        return run_process({host_platform::find_on_path("ffprobe"), "-v", "error",
                            "-count_frames", "-show_entries",
                            "stream=codec_type,width,height,r_frame_rate,nb_read_frames", "-of",
                            "default=noprint_wrappers=1", file})
            .out;
    }

    // Stand-ins for ffmpeg and ffprobe that fail as told, first on PATH.
    std::vector<std::string> failing_ffmpeg_env() {
        std::filesystem::create_directories(path("fake_bin"));
        write_file("fake_bin/ffprobe",
                   "#!/bin/sh\nprintf 'codec_type=video\\nwidth=8\\nheight=4\\n"
                   "avg_frame_rate=10/1\\n'\n");
        // Decoding (output to pipe:1): two 8x4 RGB frames, then a failure.
        // Encoding: takes a little, then fails.
        write_file("fake_bin/ffmpeg",
                   "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n"
                   "if [ \"$last\" = pipe:1 ]; then head -c 192 /dev/zero\n"
                   "  echo 'first line' >&2; echo 'decoder: broken packet at frame 2' >&2; exit 1\n"
                   "fi\nhead -c 10 >/dev/null; echo 'encoder: the disk is on fire' >&2; exit 1\n");
        chmod(path("fake_bin/ffprobe").c_str(), 0755);
        chmod(path("fake_bin/ffmpeg").c_str(), 0755);
        return {"PATH=" + path("fake_bin") + ":/usr/bin:/bin"};
    }
};

// The one-line use: the output has the input's frames, rate and sound.
TEST_F(VideoFileTest, VideoInVideoOutKeepsRateAndSound) {
    REQUIRE_FFMPEG();
    std::string clip = make_clip("talk.mp4", true);
    ProcessResult r = run_with_double({"--model-dir", "m", "--mesh-dir", "x", "--input", clip,
                                       "--video", path("talk-avatar.mp4"), "--log-level",
                                       "none"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("25 frames rendered, 0 failed"), std::string::npos) << r.err;
    const std::string facts = probe(path("talk-avatar.mp4"));
    EXPECT_NE(facts.find("codec_type=video\nwidth=64\nheight=36\nr_frame_rate=25/1\n"
                         "nb_read_frames=25\n"),
              std::string::npos)
        << facts;
    EXPECT_NE(facts.find("codec_type=audio"), std::string::npos) << facts;
}

// --fps resamples by the frames' times: the output lasts as long as the
// input and its sound, to the frame.
TEST_F(VideoFileTest, FpsResamplesByTimestamps) {
    REQUIRE_FFMPEG();
    ProcessResult made = run_process({host_platform::find_on_path("ffmpeg"), "-v", "error", "-f",
                                      "lavfi", "-i", "testsrc=size=32x18:rate=30", "-f", "lavfi",
                                      "-i", "sine", "-t", "5", "-pix_fmt", "yuv420p",
                                      path("five_seconds.mp4")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    struct Case {
        const char* fps;
        int frames;
    };
    for (const Case& c : {Case{"15", 75}, Case{"25", 125}, Case{"60", 300}}) {
        SCOPED_TRACE(c.fps);
        const std::string out = path(std::string("at_") + c.fps + ".mp4");
        ProcessResult r = run_with_double({"--model-dir", "m", "--mesh-dir", "x", "--input",
                                           path("five_seconds.mp4"), "--fps", c.fps, "--video",
                                           out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(std::to_string(c.frames) + " frames rendered, 0 failed"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(probe(out).find("r_frame_rate=" + std::string(c.fps) + "/1\nnb_read_frames=" +
                                  std::to_string(c.frames) + "\n"),
                  std::string::npos)
            << probe(out);
    }
}

// Without sound, PNG frames out at the video's own size; --size scales.
TEST_F(VideoFileTest, VideoInPngOut) {
    REQUIRE_FFMPEG();
    std::string clip = make_clip("silent.mkv", false);
    struct Case {
        std::vector<std::string> extra;
        int width, height;
    };
    for (const Case& c : {Case{{}, 64, 36}, Case{{"--size", "32x20"}, 32, 20}}) {
        std::string out = path("frames_" + std::to_string(c.width));
        std::vector<std::string> args = {"--model-dir", "m", "--mesh-dir", "x", "--input", clip,
                                         "--output", out, "--format", "rgba", "--log-level",
                                         "none"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProcessResult r = run_with_double(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Image last;
        ASSERT_TRUE(load_png(out + "/frame_000024.png", 4, last));
        EXPECT_EQ(last.width, c.width);
        EXPECT_EQ(last.height, c.height);
        EXPECT_FALSE(std::filesystem::exists(out + "/frame_000025.png"));
    }
}

// A name that a shell would take apart reaches ffmpeg whole.
TEST_F(VideoFileTest, NamesReachFfmpegAsTheyAre) {
    REQUIRE_FFMPEG();
    std::string clip = make_clip("it's $(touch pwned) a \"clip\".mp4", false);
    ProcessResult r = run_with_double({"--model-dir", "m", "--mesh-dir", "x", "--input", clip,
                                       "--frames", "3", "--video", path("out; touch pwned2.mp4"),
                                       "--log-level", "none"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("out; touch pwned2.mp4")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(path("pwned2.mp4")));
}

TEST_F(VideoFileTest, UnreadableVideoIsNamed) {
    REQUIRE_FFMPEG();
    std::string file = write_file("notes.txt", "not a video\n");
    ProcessResult r = run_with_double({"--model-dir", "m", "--mesh-dir", "x", "--input", file,
                                       "--output", "none"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--input: " + file + ": ffprobe cannot read it: "), std::string::npos)
        << r.err;
}

// A decoder that fails: the frames before are rendered and written, the
// message carries the end of ffmpeg's own, the exit code is 2.
TEST_F(VideoFileTest, FailingDecoderKeepsTheFramesBefore) {
    std::string clip = write_file("clip.mp4", "fake");
    ProcessResult r = run_with_double({"--model-dir", "m", "--mesh-dir", "x", "--input", clip,
                                       "--output", path("frames"), "--log-level", "none"},
                                      "", failing_ffmpeg_env());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("frames/frame_000001.png")));
    EXPECT_FALSE(std::filesystem::exists(path("frames/frame_000002.png")));
    EXPECT_NE(r.err.find("2 frames rendered, 0 failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--input: ffmpeg stopped decoding " + clip + " after 2 frames (exit "
                         "code 1): first line; decoder: broken packet at frame 2"),
              std::string::npos)
        << r.err;
}

TEST_F(VideoFileTest, FailingEncoderIsReportedInItsWords) {
    ProcessResult r = run_with_double({"--model-dir", "m", "--mesh-dir", "x", "--size", "8x8",
                                       "--frames", "5", "--video", path("v.mp4"), "--log-level",
                                       "none"},
                                      "", failing_ffmpeg_env());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("--video: ffmpeg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(exit code 1): encoder: the disk is on fire"), std::string::npos)
        << r.err;
}

// ffprobe's answer as read: the first video stream's size (turned by its
// rotation) and rate, whether any stream is audio; CR LF line ends too.
TEST(ProbeOutput, FirstVideoStreamSizeRateAndSound) {
    struct Case {
        const char* name;
        std::string text;
        int width, height;
        const char* rate;
        bool audio;
    };
    const std::vector<Case> cases = {
        {"video_and_sound",
         "codec_type=video\nwidth=64\nheight=36\nr_frame_rate=25/1\navg_frame_rate=25/1\n"
         "codec_type=audio\nr_frame_rate=0/0\navg_frame_rate=0/0\n",
         64, 36, "25/1", true},
        {"crlf", "codec_type=video\r\nwidth=8\r\nheight=4\r\navg_frame_rate=10/1\r\n", 8, 4,
         "10/1", false},
        {"turned_phone_video",
         "codec_type=video\nwidth=1920\nheight=1080\navg_frame_rate=30000/1001\n"
         "rotation=-90\n",
         1080, 1920, "30000/1001", false},
        {"average_unknown", "codec_type=video\nwidth=8\nheight=4\nr_frame_rate=24/1\n"
                            "avg_frame_rate=0/0\n",
         8, 4, "24/1", false},
        {"second_video_ignored",
         "codec_type=video\nwidth=8\nheight=4\navg_frame_rate=5/1\n"
         "codec_type=video\nwidth=99\nheight=99\navg_frame_rate=99/1\n",
         8, 4, "5/1", false},
        {"sound_only", "codec_type=audio\nr_frame_rate=0/0\n", 0, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFacts facts = parse_probe_output(c.text);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_EQ(facts.frame_rate, c.rate);
        EXPECT_EQ(facts.has_audio, c.audio);
    }
}

}  // namespace
