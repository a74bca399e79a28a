// --avatar FILE: a user's own glTF file drawn without a config.ini of theirs,
// framed whole in the frame; the folders made for it removed or kept.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame_sinks.h"
#include "host_fixture.h"
#include "json/json.h"
#include "qx3d/avatar_setup.h"
#include "test_pattern.h"

namespace {

constexpr bool kRendererDraws = QX_HOST_TEST_RENDERER_DRAWS != 0;
constexpr bool kRendererTracks = kRendererDraws && QX_HOST_TEST_RENDERER_TRACKS != 0;

// The corpus of glTF samples, when the build knows one ("" when not).
std::string corpus_dir() { return QX_HOST_TEST_CORPUS_DIR; }

std::vector<std::string> corpus_models() {
    std::vector<std::string> models;
    std::error_code ec;
    if (corpus_dir().empty()) return models;
    for (const auto& folder : std::filesystem::directory_iterator(corpus_dir(), ec)) {
        for (const auto& item : std::filesystem::directory_iterator(folder.path(), ec)) {
            const std::string ext = item.path().extension().string();
            if (ext == ".glb" || ext == ".gltf") models.push_back(item.path().string());
        }
    }
    std::sort(models.begin(), models.end());
    return models;
}

// Debian's photograph of an astronaut, which the runs that follow a face read.
constexpr char kAstronaut[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// Why a run that follows a face cannot be made here; "" when it can.
std::string why_no_following() {
    if (!kRendererTracks) return "this build's renderer has no face tracker";
    if (!std::filesystem::exists(kAstronaut)) return std::string("no ") + kAstronaut + " (python3-skimage)";
    if (!std::filesystem::exists("/usr/share/dlib/shape_predictor_68_face_landmarks.dat")) {
        return "no landmark model (libdlib-data)";
    }
    return "";
}

// `count` input frames in `dir`, each a copy of `photo`.
void copy_frames(const std::string& photo, const std::string& dir, int count) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        std::filesystem::copy_file(photo, dir + "/frame_" + std::to_string(100 + i) + ".png");
    }
}

// The box of the pixels that differ from the test pattern under them.
struct PixelBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    size_t count = 0;
};

PixelBox changed_pixels(const Image& frame, int index) {
    std::vector<uint8_t> pattern(frame.pixels.size());
    draw_test_pattern(pattern.data(), frame.width, frame.height, 3, index);
    PixelBox box;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * frame.width + x) * 3;
            if (std::equal(pattern.begin() + at, pattern.begin() + at + 3, frame.pixels.begin() + at)) {
                continue;
            }
            ++box.count;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// Base64 of the floats' bytes, for a glTF buffer's data URI.
std::string base64_floats(const std::vector<float>& values) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t taken = std::min<size_t>(3, bytes.size() - i);
        uint32_t chunk = 0;
        for (size_t k = 0; k < 3; ++k) chunk = chunk << 8 | (k < taken ? bytes[i + k] : 0u);
        for (size_t k = 0; k < 4; ++k) text += k <= taken ? kDigits[(chunk >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// A triangle (-1, 0, 0), (1, 0, 0), (0, 2, 0) facing the viewer, with a
// one-second clip: "rising" lifts its node from 0 to 3, "morphing" drives
// a morph target that raises the apex by 3 from weight 0 to 1.
std::string moving_triangle(const std::string& how) {
    const std::vector<float> data = {-1, 0, 0, 1, 0, 0, 0, 2, 0,  // positions, 36 bytes
                                     0,  1,                       // key times, 8 bytes
                                     0,  0, 0, 0, 3, 0,           // translations, 24 bytes
                                     0,  0, 0, 0, 0, 0, 0, 3, 0,  // apex deltas, 36 bytes
                                     0,  1};                      // weights, 8 bytes
    const bool rising = how == "rising";
    const std::string mesh = rising ? R"({"primitives":[{"attributes":{"POSITION":0}}]})"
                                    : R"({"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":3}]}],)"
                                      R"("weights":[0]})";
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[)" +
           mesh +
           R"(],)"
           R"("animations":[{"samplers":[{"input":1,"output":)" +
           std::string(rising ? "2" : "4") + R"(}],"channels":[{"sampler":0,"target":{"node":0,"path":")" +
           (rising ? "translation" : "weights") +
           R"("}}]}],)"
           R"("accessors":[)"
           R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[-1,0,0],"max":[1,2,0]},)"
           R"({"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},)"
           R"({"bufferView":2,"componentType":5126,"count":2,"type":"VEC3"},)"
           R"({"bufferView":3,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0,3,0]},)"
           R"({"bufferView":4,"componentType":5126,"count":2,"type":"SCALAR"}],)"
           R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":8},)"
           R"({"buffer":0,"byteOffset":44,"byteLength":24},{"buffer":0,"byteOffset":68,"byteLength":36},)"
           R"({"buffer":0,"byteOffset":104,"byteLength":8}],)"
           R"("buffers":[{"byteLength":112,"uri":"data:application/octet-stream;base64,)" +
           base64_floats(data) + R"("}]})";
}

// --avatar drawing a model on `frames` frames of 192x108, each checked:
// something drawn, no failure record, and the whole model inside the frame
// (no drawn pixel on its edge).
class AvatarFramingTest : public HostTest {
protected:
    void expect_framed_whole(const std::string& model, const std::string& out, int frames) {
        const int width = 192, height = 108;
        ProcessResult r = run_default({"--avatar", model, "--size", "192x108", "--frames", std::to_string(frames),
                                       "--output", out, "--log-level", "error"},
                                      "", drawing_renderer_env());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("the log reported"), std::string::npos) << r.err;
        for (int i = 0; i < frames; ++i) {
            Image frame;
            ASSERT_TRUE(load_png(out + "/" + png_frame_file_name(i), 3, frame));
            PixelBox box = changed_pixels(frame, i);
            EXPECT_GT(box.count, 20u) << "frame " << i << ": nothing drawn";
            EXPECT_GT(box.left, 0) << "frame " << i;
            EXPECT_GT(box.top, 0) << "frame " << i;
            EXPECT_LT(box.right, width - 1) << "frame " << i;
            EXPECT_LT(box.bottom, height - 1) << "frame " << i;
        }
    }
};

// Every corpus model, on every frame of three seconds: the poses of the clip
// it plays (the walk, the turning wheels), or of the idle sway.
TEST_F(AvatarFramingTest, CorpusModelsAreFramedWhole) {
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    std::vector<std::string> models = corpus_models();
    if (models.empty()) GTEST_SKIP() << "no glTF corpus at " << corpus_dir();
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        expect_framed_whole(model, path(std::filesystem::path(model).stem().string()), 91);
    }
}

// Models whose clip takes them far out of their rest pose's box (a triangle
// lifted by one and a half times its height, one whose apex a morph target
// raises as far) and the sample VRM avatar living its idle life: framed
// whole on every frame of a loop.
TEST_F(AvatarFramingTest, ModelsThatMoveAreFramedOverTheirWholeClip) {
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    const std::vector<std::string> models = {write_file("rising.gltf", moving_triangle("rising")),
                                             write_file("morphing.gltf", moving_triangle("morphing")),
                                             Paths::samples + "/mesh/sample_avatar.vrm"};
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        expect_framed_whole(model, path("out_" + std::filesystem::path(model).stem().string()), 31);
    }
}

// The walking figure stands as a presenter: about 70% of the frame high,
// its feet low in the frame, in the middle, facing the viewer (it is made
// facing +x: turned, its outstretched arms make it wider than it is deep).
// The arms are outstretched only in the rest pose, so the facing is checked
// with the framing the host wrote and the file's walk switched off.
TEST_F(HostTest, FigureStandsLowInTheMiddle) {
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    const std::string model = corpus_dir() + "/CesiumMan/CesiumMan.glb";
    if (corpus_dir().empty() || !std::filesystem::exists(model)) GTEST_SKIP() << "no " << model;
    ProcessResult r = run_default({"--avatar", model, "--avatar-dir", path("kept"), "--size", "320x180", "--frames",
                                   "1", "--output", path("out"), "--log-level", "error"},
                                  "", drawing_renderer_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image frame;
    ASSERT_TRUE(load_png(path("out/frame_000000.png"), 3, frame));
    PixelBox box = changed_pixels(frame, 0);
    const double tall = (box.bottom - box.top + 1) / 180.0;
    EXPECT_GT(tall, 0.55);
    EXPECT_LT(tall, 0.8);
    EXPECT_GT(box.bottom, 180 * 0.85);
    EXPECT_NEAR((box.left + box.right) / 2.0, 160, 320 * 0.1);

    write_file("kept/model/config.ini",
               read_file(path("kept/model/config.ini")) + "\n[animation]\nclip = none\nidle = none\n");
    r = run_default({"--model-dir", path("kept/model"), "--mesh-dir", corpus_dir() + "/CesiumMan", "--size", "320x180",
                     "--frames", "1", "--output", path("rest"), "--log-level", "error"},
                    "", drawing_renderer_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(load_png(path("rest/frame_000000.png"), 3, frame));
    box = changed_pixels(frame, 0);
    EXPECT_GT(box.right - box.left, (box.bottom - box.top) / 2) << "seen from the side";
}

// The folders: a temporary one is gone after the run; --avatar-dir keeps a
// config.ini that --model-dir and --mesh-dir can use later.
TEST_F(HostTest, AvatarFoldersAreRemovedOrKept) {
    const std::string model = Paths::samples + "/mesh/sample_avatar.glb";
    std::filesystem::create_directories(path("tmp"));
    ProcessResult r = run_with_double(
        {"--avatar", model, "--size", "64x36", "--frames", "1", "--output", "none", "--log", path("log.txt")}, "",
        {"TMPDIR=" + path("tmp")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
    const std::string log = read_file(path("log.txt"));
    EXPECT_NE(log.find("_cur_mesh_dir:" + Paths::samples + "/mesh\r\n"), std::string::npos) << log;

    r = run_with_double({"--avatar", model, "--avatar-dir", path("kept"), "--size", "64x36", "--frames", "1",
                         "--output", "none", "--log-level", "none"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string config = read_file(path("kept/model/config.ini"));
    EXPECT_NE(config.find("[mesh]\nfile = sample_avatar.glb\n"), std::string::npos) << config;
    EXPECT_NE(config.find("[placement]\nanchor = 0.5000 "), std::string::npos) << config;
}

// --prepare-avatar makes the folders a run at that size makes, prints the
// parameter text that run sends, and loads no library (the one named here
// does not exist).
TEST_F(HostTest, PrepareAvatarMakesTheFoldersOfARunAndPrintsItsParameters) {
    const std::string model = Paths::samples + "/mesh/sample_avatar.glb";
    ProcessResult run = run_with_double({"--avatar", model, "--avatar-dir", path("run"), "--size", "96x54", "--frames",
                                         "1", "--output", "none", "--log-level", "none"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const std::string size : {"96x54", "54x96"}) {
        SCOPED_TRACE(size);
        const std::string kept = path("prepared_" + size);
        ProcessResult r =
            run_default({"--avatar", model, "--avatar-dir", kept, "--size", size, "--pendant-dir",
                         Paths::samples + "/pendants/hat", "--prepare-avatar", "--entry", path("no_such_library.so")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "{\"model_dir\":\"" + kept + "/model\",\"mesh_dir\":\"" + Paths::samples +
                             "/mesh\",\"pendant_dir\":\"" + Paths::samples + "/pendants/hat\"}\n");
        EXPECT_EQ(r.err, "");
        const bool same_size = size == "96x54";
        EXPECT_EQ(read_file(kept + "/model/config.ini") == read_file(path("run/model/config.ini")), same_size);
    }

    ProcessResult r = run_with_double({"--avatar", model, "--prepare-avatar"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--prepare-avatar requires --avatar-dir"), std::string::npos) << r.err;
    r = run_with_double({"--avatar", model, "--avatar-dir", path("x"), "--prepare-avatar", "--output", "none"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--output excludes --prepare-avatar"), std::string::npos) << r.err;
}

// --follow-face: the config.ini made for the avatar has it follow the face.
TEST_F(HostTest, FollowFaceIsWrittenIntoTheMadeConfig) {
    const std::string model = Paths::samples + "/mesh/sample_avatar.glb";
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        const std::string kept = path(follow ? "following" : "standing");
        std::vector<std::string> args = {"--avatar", model, "--avatar-dir", kept,   "--size",      "64x36",
                                         "--frames", "1",   "--output",     "none", "--log-level", "none"};
        if (follow) args.push_back("--follow-face");
        ProcessResult r = run_with_double(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string config = read_file(kept + "/model/config.ini");
        EXPECT_EQ(config.find("[tracking]\nfollow = face\n") != std::string::npos, follow) << config;
    }
}

// The run follows: over frames of Debian's photograph of an astronaut the
// avatar made with --follow-face stands with its head on her face (the
// eyes' and mouth's centre at about (224, 122), the face 93 pixels wide),
// where the one made without it stands lower down.
TEST_F(HostTest, FollowFaceRunsFollowTheFace) {
    const std::string why = why_no_following();
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string photo = kAstronaut;
    Image input;
    ASSERT_TRUE(load_png(photo, 3, input));
    copy_frames(photo, path("in"), 24);
    PixelBox boxes[2];
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        const std::string out = path(follow ? "following" : "standing");
        std::vector<std::string> args = {"--avatar",    Paths::samples + "/mesh/sample_avatar.vrm",
                                         "--input",     path("in"),
                                         "--output",    out,
                                         "--log-level", "error"};
        if (follow) args.push_back("--follow-face");
        ProcessResult r = run_default(args, "", drawing_renderer_env());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Image frame;
        ASSERT_TRUE(load_png(out + "/frame_000023.png", 3, frame));
        PixelBox& box = boxes[follow ? 1 : 0];
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const size_t at = (static_cast<size_t>(y) * frame.width + x) * 3;
                if (std::equal(input.pixels.begin() + at, input.pixels.begin() + at + 3, frame.pixels.begin() + at)) {
                    continue;
                }
                ++box.count;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    EXPECT_LT(boxes[1].top, 122 - 93 / 3) << "the head's top above the face's centre";
    EXPECT_NEAR((boxes[1].left + boxes[1].right) / 2.0, 224, 93 / 2.0) << "centred under the face";
    EXPECT_GT(boxes[0].top, boxes[1].top + 93 / 3) << "standing, the avatar's top is lower";
}

// What the user sees of the following: over 20 frames of the astronaut, 30
// of the test pattern and 20 of her again, --log-level info shows the face
// found, lost and found again, each once, and the summary says on how many
// frames a face was followed (those from her first frames to the end of the
// hold after she went, and from her return to the end).
TEST_F(HostTest, TheLogAndTheSummaryTellWhenAFaceIsFollowed) {
    const std::string why = why_no_following();
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string photo = kAstronaut;
    Image face;
    ASSERT_TRUE(load_png(photo, 3, face));
    Image pattern = face;
    draw_test_pattern(pattern.pixels.data(), pattern.width, pattern.height, 3, 0);
    std::filesystem::create_directories(path("in"));
    for (int i = 0; i < 70; ++i) {
        save_png(path("in/frame_" + std::to_string(100 + i) + ".png"), i < 20 || i >= 50 ? face : pattern);
    }
    ProcessResult r = run_default({"--avatar", Paths::samples + "/mesh/sample_avatar.vrm", "--follow-face", "--input",
                                   path("in"), "--output", "none", "--log-level", "info"},
                                  "", drawing_renderer_env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto times = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(times("|track|a face found at"), 1u) << r.err;
    EXPECT_EQ(times("|track|the face lost after"), 1u) << r.err;
    EXPECT_EQ(times("|track|a face found again at"), 1u) << r.err;
    const size_t at = r.err.find("; a face followed on ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const int followed = std::atoi(r.err.c_str() + at + std::strlen("; a face followed on "));
    EXPECT_GE(followed, 35) << r.err.substr(at);
    EXPECT_LE(followed, 50) << r.err.substr(at);
    EXPECT_NE(r.err.find(" of 70 frames", at), std::string::npos) << r.err.substr(at);
}

// Every rigged model of the corpus and the sample VRM, made with
// --follow-face and run over frames of the astronaut's photograph, stand
// with their head on her face (centre (224, 122), 93 pixels wide): the head
// (the drawn rows from the top down to the neck, where they narrow to less
// than 0.6 of the head's width) centred within a quarter of the face's width
// of the face's centre, and drawn 0.8 to 1.25 times as tall as the face is
// wide (the face's size as the tracker measures it).
TEST_F(HostTest, EveryRiggedAvatarPutsItsHeadOnTheFace) {
    const std::string why = why_no_following();
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string photo = kAstronaut;
    std::vector<std::string> models = {Paths::samples + "/mesh/sample_avatar.vrm"};
    for (const std::string& model : corpus_models()) {
        if (read_file(model).find("\"skins\"") != std::string::npos) models.push_back(model);
    }
    Image input;
    ASSERT_TRUE(load_png(photo, 3, input));
    copy_frames(photo, path("in"), 24);
    constexpr double kFaceX = 224.25, kFaceY = 122.0, kFaceWidth = 93.0;
    for (size_t m = 0; m < models.size(); ++m) {
        SCOPED_TRACE(models[m]);
        const std::string out = path("out" + std::to_string(m));
        ProcessResult r = run_default(
            {"--avatar", models[m], "--follow-face", "--input", path("in"), "--output", out, "--log-level", "error"},
            "", drawing_renderer_env());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Image frame;
        ASSERT_TRUE(load_png(out + "/frame_000023.png", 3, frame));
        // Each row's drawn pixels: how many, and the sum of their x.
        std::vector<int> count(static_cast<size_t>(frame.height), 0);
        std::vector<double> sum_x(static_cast<size_t>(frame.height), 0.0);
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const size_t at = (static_cast<size_t>(y) * frame.width + x) * 3;
                if (!std::equal(input.pixels.begin() + at, input.pixels.begin() + at + 3, frame.pixels.begin() + at)) {
                    ++count[static_cast<size_t>(y)];
                    sum_x[static_cast<size_t>(y)] += x;
                }
            }
        }
        int top = 0;
        while (top < frame.height && count[static_cast<size_t>(top)] < 3) ++top;
        ASSERT_LT(top, frame.height) << "nothing drawn";
        int widest = 0, neck = top;
        for (; neck < frame.height; ++neck) {
            const int n = count[static_cast<size_t>(neck)];
            widest = std::max(widest, n);
            if (neck > top + 5 && n < 0.6 * widest) break;
        }
        double xs = 0.0, pixels = 0.0;
        for (int y = top; y < neck; ++y) {
            xs += sum_x[static_cast<size_t>(y)];
            pixels += count[static_cast<size_t>(y)];
        }
        const double head_x = xs / pixels, head_y = 0.5 * (top + neck);
        EXPECT_LT(std::hypot(head_x - kFaceX, head_y - kFaceY), 0.25 * kFaceWidth)
            << "the head's centre at (" << head_x << ", " << head_y << ")";
        const double tall = (neck - top) / kFaceWidth;
        EXPECT_GT(tall, 0.8) << "the head from row " << top << " to " << neck;
        EXPECT_LT(tall, 1.25) << "the head from row " << top << " to " << neck;
    }
}

// A .vrm file is a .glb by content: it is linked under a name the renderer reads.
TEST_F(HostTest, AvatarFilesAreReadWhereTheyLieOrPlacedUnderAReadableName) {
    // A .vrm is read where it lies, by its own name.
    std::filesystem::copy_file(Paths::samples + "/mesh/sample_avatar.vrm", path("me.vrm"));
    ProcessResult r = run_with_double({"--avatar", path("me.vrm"), "--avatar-dir", path("kept"), "--size", "64x36",
                                       "--frames", "1", "--output", "none", "--log", path("log.txt")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(path("kept/model/config.ini")).find("file = me.vrm\n"), std::string::npos);
    EXPECT_NE(read_file(path("log.txt")).find("_cur_mesh_dir:" + scratch_ + "\r\n"), std::string::npos)
        << read_file(path("log.txt"));

    // A name config.ini cannot hold (';' starts a comment there) is placed as
    // a file of the avatar folder, never as a symbolic link out of it.
    std::filesystem::copy_file(Paths::samples + "/mesh/sample_avatar.glb", path("a;b.glb"));
    r = run_with_double({"--avatar", path("a;b.glb"), "--avatar-dir", path("kept2"), "--size", "64x36", "--frames", "1",
                         "--output", "none", "--log-level", "none"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(path("kept2/model/config.ini")).find("file = avatar.glb\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::is_symlink(path("kept2/mesh/avatar.glb")));
    EXPECT_EQ(read_file(path("kept2/mesh/avatar.glb")), read_file(path("a;b.glb")));
}

// Both VRM files of the samples, 1.0 and 0.x (which faces -z and which the
// renderer turns), drawn by --avatar without a failure, facing the viewer
// alike: the same avatar, the same frame.
TEST_F(HostTest, VrmAvatarsAreDrawnFacingTheViewer) {
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    Image frames[2];
    const char* files[2] = {"sample_avatar.vrm", "sample_avatar_vrm0.vrm"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i]);
        const std::string out = path(std::string("out_") + files[i]);
        ProcessResult r = run_default({"--avatar", Paths::samples + "/mesh/" + files[i], "--size", "160x90", "--frames",
                                       "1", "--output", out, "--log-level", "error"},
                                      "", drawing_renderer_env());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(load_png(out + "/frame_000000.png", 3, frames[i]));
        EXPECT_GT(changed_pixels(frames[i], 0).count, 500u);
    }
    size_t differing = 0;
    for (size_t at = 0; at < frames[0].pixels.size(); ++at) {
        if (std::abs(frames[0].pixels[at] - frames[1].pixels[at]) > 8) ++differing;
    }
    EXPECT_LT(differing, frames[0].pixels.size() / 1000) << "the VRM 0.x avatar does not face the viewer";
}

// A one-triangle glTF, its corners (-1, 0, -0.5), (1, 2, 0.5) and (0, 1, 0),
// under the given nodes (JSON array text; node 0 is the scene's root), using
// the extensions.
std::string tiny_gltf(const std::string& nodes, const std::string& extensions_used) {
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":)" + nodes +
           R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("min":[-1,0,-0.5],"max":[1,2,0.5]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)"
           R"(AACAvwAAAAAAAAC/AACAPwAAAEAAAAA/AAAAAAAAgD8AAAAA"}],"extensionsUsed":)" +
           extensions_used + "}";
}

// The box as the renderer places the mesh: through every node's transform,
// matrix or translation-rotation-scale.
TEST_F(HostTest, ModelBoxFollowsTheNodes) {
    struct Case {
        const char* name;
        std::string nodes, extensions;
        double min[3], max[3];
    };
    const std::vector<Case> cases = {
        {"plain", R"([{"mesh":0}])", "[]", {-1, 0, -0.5}, {1, 2, 0.5}},
        {"moved_and_scaled",
         R"([{"children":[1],"translation":[10,0,0]},{"mesh":0,"scale":[2,2,2]}])",
         "[]",
         {8, 0, -1},
         {12, 4, 1}},
        // A quarter turn about x: y goes to z, z to -y.
        {"turned", R"([{"mesh":0,"rotation":[0.7071068,0,0,0.7071068]}])", "[]", {-1, -0.5, 0}, {1, 0.5, 2}},
        {"matrix", R"([{"mesh":0,"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,-3,0,1]}])", "[]", {-1, -3, -0.5}, {1, -1, 0.5}},
        {"vrm0", R"([{"mesh":0}])", R"(["VRM"])", {-1, 0, -0.5}, {1, 2, 0.5}},
        {"vrm1", R"([{"mesh":0}])", R"(["VRMC_vrm"])", {-1, 0, -0.5}, {1, 2, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = write_file(std::string(c.name) + ".gltf", tiny_gltf(c.nodes, c.extensions));
        qx3d::AvatarFacts facts;
        ASSERT_TRUE(qx3d::ReadAvatarFacts(file, &facts).Ok());
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(facts.box.min[axis], c.min[axis], 1e-5) << "axis " << axis;
            EXPECT_NEAR(facts.box.max[axis], c.max[axis], 1e-5) << "axis " << axis;
        }
    }
}

// The rest box is what the renderer centres and sizes; the clip box holds
// every pose the clip plays, the apex that a morph target raises too.
TEST_F(HostTest, ClipBoxHoldsEveryPoseOfTheClip) {
    struct Case {
        const char* name;
        std::string text;
        double clip_top;  // the rest box is (-1, 0, 0)..(1, 2, 0) for all
    };
    const std::vector<Case> cases = {
        {"still", tiny_gltf(R"([{"mesh":0}])", "[]"), 2},
        {"rising", moving_triangle("rising"), 5},
        {"morphing", moving_triangle("morphing"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx3d::AvatarFacts facts;
        ASSERT_TRUE(qx3d::ReadAvatarFacts(write_file(std::string(c.name) + ".gltf", c.text), &facts).Ok());
        EXPECT_NEAR(facts.box.max[1], 2, 1e-5);
        EXPECT_NEAR(facts.clip_box.max[1], c.clip_top, 1e-4);
        EXPECT_NEAR(facts.clip_box.min[1], 0, 1e-5);
        EXPECT_NEAR(facts.clip_box.min[0], -1, 1e-5);
        EXPECT_NEAR(facts.clip_box.max[0], 1, 1e-5);
        EXPECT_EQ(facts.front, "");
    }
}

// A pendant directory goes with the user's avatar; the frames are drawn
// without a failure.
TEST_F(HostTest, AvatarWearsAPendant) {
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    ProcessResult r = run_default(
        {"--avatar", Paths::samples + "/mesh/sample_avatar.glb", "--pendant-dir", Paths::samples + "/pendants/hat",
         "--size", "64x36", "--frames", "2", "--output", "none", "--log-level", "info"},
        "", drawing_renderer_env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("update pendant dir:" + Paths::samples + "/pendants/hat\r\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the log reported"), std::string::npos) << r.err;
}

// Where two frames differ: how many pixels, and their mean position (an
// edge pixel elsewhere may differ in its last bit, as the drawn region grows).
struct Difference {
    size_t count = 0;
    double x = 0, y = 0;
};

Difference differing_pixels(const Image& a, const Image& b) {
    Difference d;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
            if (std::equal(a.pixels.begin() + at, a.pixels.begin() + at + 3, b.pixels.begin() + at)) continue;
            ++d.count;
            d.x += x;
            d.y += y;
        }
    }
    if (d.count > 0) {
        d.x /= static_cast<double>(d.count);
        d.y /= static_cast<double>(d.count);
    }
    return d;
}

// Whether the file has a skin, read from its own JSON (a .glb's or .vrm's
// first chunk, or the whole .gltf): the test's own look, not the renderer's.
bool has_skins(const std::string& model) {
    std::ifstream in(model, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() >= 20 && text.compare(0, 4, "glTF") == 0) {
        uint32_t json_length = 0;
        std::memcpy(&json_length, text.data() + 12, sizeof json_length);
        text = text.substr(20, json_length);
    }
    Json::Value root;
    std::istringstream json(text);
    Json::CharReaderBuilder builder;
    std::string error;
    return Json::parseFromStream(builder, json, &root, &error) && root["skins"].isArray() && !root["skins"].empty();
}

// The sample pendants attach to the humanoid bone `head`: on every rigged
// avatar, whatever its maker (the corpus's, the sample as glTF and as VRM
// 1.0 and 0.x), the hat sits on the crown and the glasses on the face,
// grown or shrunk to the head's size, with no failure record. A model
// without a skin has no head: the run fails and says so.
TEST_F(HostTest, SamplePendantsSitOnTheHeadOfEveryRiggedAvatar) {
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    std::vector<std::string> models = corpus_models();
    for (const char* file : {"sample_avatar.glb", "sample_avatar.vrm", "sample_avatar_vrm0.vrm"}) {
        models.push_back(Paths::samples + "/mesh/" + file);
    }
    const auto draw = [&](const std::string& model, const std::string& pendants, const std::string& out) {
        std::vector<std::string> args = {"--avatar", model,      "--size",  "320x180",     "--frames",
                                         "1",        "--output", path(out), "--log-level", "error"};
        if (!pendants.empty()) args.insert(args.end(), {"--pendant-dir", Paths::samples + "/pendants/" + pendants});
        return run_default(args, "", drawing_renderer_env());
    };
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        const std::string name = std::filesystem::path(model).filename().string();
        if (!has_skins(model)) {
            ProcessResult r = draw(model, "hat", name + "_hat");
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_NE(r.err.find("pendant 'top hat' attaches to bone 'head', which the avatar lacks"),
                      std::string::npos)
                << r.err;
            continue;
        }
        ProcessResult r = draw(model, "", name);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Image bare;
        ASSERT_TRUE(load_png(path(name + "/frame_000000.png"), 3, bare));
        const PixelBox figure = changed_pixels(bare, 0);
        const double tall = figure.bottom - figure.top + 1, middle = (figure.left + figure.right) / 2.0;
        for (const char* pendant : {"hat", "glasses"}) {
            SCOPED_TRACE(pendant);
            r = draw(model, pendant, name + "_" + pendant);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.err.find("the log reported"), std::string::npos) << r.err;
            Image worn;
            ASSERT_TRUE(load_png(path(name + "_" + pendant + "/frame_000000.png"), 3, worn));
            const Difference on = differing_pixels(bare, worn);
            ASSERT_GT(on.count, 30u) << "the pendant does not show";
            EXPECT_NEAR(on.x, middle, tall * 0.1) << "beside the head";
            if (std::string(pendant) == "hat") {
                EXPECT_LT(on.y, figure.top + tall * 0.05) << "not on the crown";
            } else {
                EXPECT_GT(on.y, figure.top + tall * 0.03) << "above the face";
                EXPECT_LT(on.y, figure.top + tall * 0.2) << "below the face";
            }
        }
    }
}

}  // namespace
