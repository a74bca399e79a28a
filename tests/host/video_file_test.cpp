// Video files in and out through ffmpeg child processes: the input's own
// size, rate and sound kept, failures of the child reported in its own
// words with the frames before them kept, and names passed as they are.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "frame_sinks.h"
#include "host_fixture.h"
#include "platform.h"

namespace {

bool have_ffmpeg() {
    return !host_platform::find_on_path("ffmpeg").empty() && !host_platform::find_on_path("ffprobe").empty();
}

#define REQUIRE_FFMPEG() \
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed"

class VideoFileTest : public HostTest {
protected:
    // A clip of 64x36 at 25 fps, one second, with a sine tone when sound.
    std::string make_clip(const std::string& name, bool sound) {
        std::vector<std::string> argv = {host_platform::find_on_path("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                         "testsrc=size=64x36:rate=25"};
        if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440"});
        argv.insert(argv.end(), {"-t", "1", "-pix_fmt", "yuv420p", path(name)});
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return path(name);
    }

    // ffprobe's "key=value" lines for the file's streams.
    std::string probe(const std::string& file) {
        return run_process({host_platform::find_on_path("ffprobe"), "-v", "error", "-count_frames", "-show_entries",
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
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", clip, "--video",
                                       path("talk-avatar.mp4"), "--log-level", "none"});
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
    ProcessResult made = run_process({host_platform::find_on_path("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                      "testsrc=size=32x18:rate=30", "-f", "lavfi", "-i", "sine", "-t", "5", "-pix_fmt",
                                      "yuv420p", path("five_seconds.mp4")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    struct Case {
        const char* fps;
        int frames;
    };
    for (const Case& c : {Case{"15", 75}, Case{"25", 125}, Case{"60", 300}}) {
        SCOPED_TRACE(c.fps);
        const std::string out = path(std::string("at_") + c.fps + ".mp4");
        ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input",
                                           path("five_seconds.mp4"), "--fps", c.fps, "--video", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(std::to_string(c.frames) + " frames rendered, 0 failed"), std::string::npos) << r.err;
        EXPECT_NE(probe(out).find("r_frame_rate=" + std::string(c.fps) +
                                  "/1\nnb_read_frames=" + std::to_string(c.frames) + "\n"),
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
        std::vector<std::string> args = {"--model-dir", Paths::model, "--mesh-dir", "x",    "--input",     clip,
                                         "--output",    out,          "--format",   "rgba", "--log-level", "none"};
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
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", clip, "--frames", "3",
                                       "--video", path("out; touch pwned2.mp4"), "--log-level", "none"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("out; touch pwned2.mp4")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(path("pwned2.mp4")));
}

TEST_F(VideoFileTest, UnreadableVideoIsNamed) {
    REQUIRE_FFMPEG();
    std::string file = write_file("notes.txt", "not a video\n");
    ProcessResult r =
        run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", file, "--output", "none"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--input: " + file + ": ffprobe cannot read it: "), std::string::npos) << r.err;
}

// A decoder that fails: the frames before are rendered and written, the
// message carries the end of ffmpeg's own, the exit code is 1.
TEST_F(VideoFileTest, FailingDecoderKeepsTheFramesBefore) {
    std::string clip = write_file("clip.mp4", "fake");
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", clip, "--output",
                                       path("frames"), "--log-level", "none"},
                                      "", failing_ffmpeg_env());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("frames/frame_000001.png")));
    EXPECT_FALSE(std::filesystem::exists(path("frames/frame_000002.png")));
    EXPECT_NE(r.err.find("2 frames rendered, 0 failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--input: ffmpeg stopped decoding " + clip +
                         " after 2 frames (exit "
                         "code 1): first line; decoder: broken packet at frame 2"),
              std::string::npos)
        << r.err;
}

TEST_F(VideoFileTest, FailingEncoderIsReportedInItsWords) {
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "8x8", "--frames", "5",
                                       "--video", path("v.mp4"), "--log-level", "none"},
                                      "", failing_ffmpeg_env());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("--video: ffmpeg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(exit code 1): encoder: the disk is on fire"), std::string::npos) << r.err;
}

// ffmpeg's exit code is not taken for the video being whole: here it says
// all went well but wrote a shorter video, or none ffprobe reads. The run
// ends with 1, naming what is wrong, and leaves nothing at the name.
TEST_F(VideoFileTest, EncoderThatSaysItWentWellIsChecked) {
    REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        std::string writes;  // shell words that write the file "$last"
        std::string message_part;
    };
    const std::string ffmpeg = host_platform::find_on_path("ffmpeg");
    const std::vector<Case> cases = {
        {"fewer_frames", "'" + ffmpeg + "' -v error -y -f lavfi -i testsrc=size=8x8:rate=10 -frames:v 2 \"$last\"",
         "but it is not whole: it holds 2 frames of the 5 sent"},
        {"no_video", "echo 'not a video' >\"${last#file:}\"", "but it is not whole: ffprobe cannot read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = path(std::string("fake_bin_") + c.name);
        std::filesystem::create_directories(bin);
        write_file(std::string("fake_bin_") + c.name + "/ffmpeg",
                   "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\ncat >/dev/null\n" + c.writes + "\nexit 0\n");
        chmod((bin + "/ffmpeg").c_str(), 0755);
        const std::string video = path(std::string(c.name) + ".mp4");
        ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "8x8", "--frames",
                                           "5", "--video", video, "--log-level", "none"},
                                          "", {"PATH=" + bin + ":/usr/bin:/bin"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("--video: ffmpeg wrote " + video + " " + c.message_part), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(video));
        EXPECT_FALSE(std::filesystem::exists(path(std::string(c.name) + ".part.mp4")));
    }
}

// An existing video is replaced with --overwrite only (else refused, see
// the exit-code table), and only by a whole one: a failing run leaves it.
TEST_F(VideoFileTest, OverwriteReplacesAVideoOnlyWithAWholeOne) {
    REQUIRE_FFMPEG();
    const std::string video = write_file("v.mp4", "the user's earlier video");
    const std::vector<std::string> args = {"--model-dir", Paths::model,  "--mesh-dir", "x",       "--size",
                                           "8x8",         "--frames",    "5",          "--video", video,
                                           "--overwrite", "--log-level", "none"};
    ProcessResult r = run_with_double(args, "", failing_ffmpeg_env());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_file(video), "the user's earlier video");
    r = run_with_double(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(probe(video).find("nb_read_frames=5\n"), std::string::npos) << probe(video);
}

// The encoder by the container: H.264 wherever it fits (MPEG-TS and AVI
// too, whose ffmpeg defaults are older codecs), VP9 in WebM.
TEST_F(VideoFileTest, EveryContainerGetsH264WhereItTakesIt) {
    REQUIRE_FFMPEG();
    struct Case {
        const char* extension;
        const char* codec;
    };
    for (const Case& c : {Case{"mp4", "h264"}, Case{"mkv", "h264"}, Case{"mov", "h264"}, Case{"ts", "h264"},
                          Case{"avi", "h264"}, Case{"webm", "vp9"}}) {
        SCOPED_TRACE(c.extension);
        const std::string video = path(std::string("v.") + c.extension);
        ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "64x36",
                                           "--frames", "8", "--video", video, "--log-level", "none"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ProcessResult codec =
            run_process({host_platform::find_on_path("ffprobe"), "-v", "error", "-select_streams", "v:0",
                         "-show_entries", "stream=codec_name,pix_fmt", "-of", "default=noprint_wrappers=1", video});
        EXPECT_NE(codec.out.find("codec_name=" + std::string(c.codec) + "\npix_fmt=yuv420p\n"), std::string::npos)
            << codec.out;
        EXPECT_NE(probe(video).find("nb_read_frames=8\n"), std::string::npos) << probe(video);
    }
}

// A phone's video turned by its rotation side data is read upright at its
// turned size, its frames as ffmpeg shows them; pixels of another shape
// than square keep it in the output (turned with the frame).
TEST_F(VideoFileTest, RotatedAndAnamorphicInputsKeepTheirShape) {
    REQUIRE_FFMPEG();
    const std::string ffmpeg = host_platform::find_on_path("ffmpeg");
    struct Case {
        const char* name;
        const char* rotate;  // the rotation tag; "" none
        const char* aspect;  // the pixels' shape
        int width, height;   // as displayed
        const char* out_aspect;
    };
    for (const Case& c :
         {Case{"turned", "90", "1/1", 36, 64, "1:1"}, Case{"upside_down", "180", "1/1", 64, 36, "1:1"},
          Case{"anamorphic", "", "4/3", 64, 36, "4:3"}, Case{"turned_anamorphic", "270", "4/3", 36, 64, "3:4"}}) {
        SCOPED_TRACE(c.name);
        const std::string flat = path(std::string(c.name) + "_flat.mp4");
        const std::string clip = path(std::string(c.name) + ".mp4");
        ProcessResult made =
            run_process({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25", "-t", "0.2", "-vf",
                         std::string("setsar=") + c.aspect, "-pix_fmt", "yuv420p", flat});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        made = run_process({ffmpeg, "-v", "error", "-i", flat, "-c", "copy", "-metadata:s:v:0",
                            std::string("rotate=") + c.rotate, clip});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        // ffmpeg's own upright first frame.
        made = run_process({ffmpeg, "-v", "error", "-i", clip, "-frames:v", "1", "-pix_fmt", "rgb24",
                            path(std::string(c.name) + "_shown.png")});
        ASSERT_EQ(made.exit_code, 0) << made.err;

        const std::string frames = path(std::string(c.name) + "_frames");
        const std::string video = path(std::string(c.name) + "_avatar.mp4");
        ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", clip, "--output",
                                           frames, "--video", video, "--log-level", "none"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Image shown, first;
        ASSERT_TRUE(load_png(path(std::string(c.name) + "_shown.png"), 3, shown));
        ASSERT_TRUE(load_png(frames + "/frame_000000.png", 3, first));
        EXPECT_EQ(first.width, c.width);
        EXPECT_EQ(first.height, c.height);
        // The renderer double adds 1 to every byte it is given.
        for (uint8_t& byte : shown.pixels) ++byte;
        EXPECT_TRUE(first.pixels == shown.pixels) << "the first frame is not the one ffmpeg shows";
        ProcessResult facts = run_process({host_platform::find_on_path("ffprobe"), "-v", "error", "-select_streams",
                                           "v:0", "-show_entries", "stream=width,height,sample_aspect_ratio", "-of",
                                           "default=noprint_wrappers=1", video});
        EXPECT_EQ(facts.out, "width=" + std::to_string(c.width) + "\nheight=" + std::to_string(c.height) +
                                 "\nsample_aspect_ratio=" + c.out_aspect + "\n");
    }
}

// An mp4 cut in half: the frames it has are rendered and kept, then the run
// says that the input ended early and ends with 1.
TEST_F(VideoFileTest, TruncatedInputSaysItEndedEarly) {
    REQUIRE_FFMPEG();
    const std::string whole = path("whole.mp4");
    ProcessResult made =
        run_process({host_platform::find_on_path("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                     "testsrc=size=64x36:rate=25", "-t", "4", "-pix_fmt", "yuv420p", "-movflags", "+faststart", whole});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string bytes = read_file(whole);
    const std::string cut = write_file("cut.mp4", bytes.substr(0, bytes.size() / 2));
    ProcessResult r =
        run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", cut, "--output", path("frames")});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    long long frames = 0;
    const size_t at = r.err.find("--input: " + cut + " ended early: ffmpeg found data missing after ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.err.c_str() + r.err.find("after ", at) + 6, "%lld", &frames), 1);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 100);
    EXPECT_NE(r.err.find("partial file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(frames) + " frames rendered, 0 failed"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("frames/" + png_frame_file_name(frames - 1))));
    EXPECT_FALSE(std::filesystem::exists(path("frames/" + png_frame_file_name(frames))));
}

// A video that starts after its sound (at 0.023 s, as an encoder's audio
// priming leaves it) keeps its frame count: 75 in, 75 out.
TEST_F(VideoFileTest, LateStartingVideoKeepsItsFrameCount) {
    REQUIRE_FFMPEG();
    const std::string ffmpeg = host_platform::find_on_path("ffmpeg");
    ProcessResult made = run_process({ffmpeg,
                                      "-v",
                                      "error",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc=size=64x36:rate=30",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine",
                                      "-frames:v",
                                      "75",
                                      "-t",
                                      "2.5",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:a",
                                      "flac",
                                      path("even.mkv")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    made = run_process({ffmpeg, "-v", "error", "-itsoffset", "0.023", "-i", path("even.mkv"), "-i", path("even.mkv"),
                        "-map", "0:v", "-map", "1:a", "-c", "copy", path("late.mkv")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ProcessResult r = run_with_double({"--model-dir", Paths::model, "--mesh-dir", "x", "--input", path("late.mkv"),
                                       "--video", path("late-avatar.mkv"), "--log-level", "none"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("75 frames rendered, 0 failed"), std::string::npos) << r.err;
    EXPECT_NE(probe(path("late-avatar.mkv")).find("nb_read_frames=75\n"), std::string::npos)
        << probe(path("late-avatar.mkv"));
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
        {"crlf", "codec_type=video\r\nwidth=8\r\nheight=4\r\navg_frame_rate=10/1\r\n", 8, 4, "10/1", false},
        {"turned_phone_video",
         "codec_type=video\nwidth=1920\nheight=1080\navg_frame_rate=30000/1001\n"
         "rotation=-90\n",
         1080, 1920, "30000/1001", false},
        {"average_unknown",
         "codec_type=video\nwidth=8\nheight=4\nr_frame_rate=24/1\n"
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
