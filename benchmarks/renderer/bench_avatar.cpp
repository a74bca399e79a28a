/*
 * Prepares the inputs of an avatar draw: config files and a hat pendant below one scratch folder,
 * a create block pointing at such folders, and a patterned pixel buffer. The folder's path is
 * file-level state, set by the first ScratchDir call and emptied by RemoveScratchDir.
 * AnimatedAvatar and HatOnItsNode keep their result in a local static, so a failure is remembered
 * too, and their paths outlive the files once the folder is removed.
 */
#include "bench_avatar.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace qx3d_bench {

const char* const kAvatarScale = "0.63";

namespace {

std::string g_scratch_dir;
// Set before the attempt and not reset by RemoveScratchDir: a failed creation is not retried, and
// after removal ScratchDir returns "".
bool g_scratch_made = false;

}  // namespace

const std::string& ScratchDir() {
    if (!g_scratch_made) {
        g_scratch_made = true;
        // A new folder of a random name in the system's temporary folder
        // (the same on Windows): create_directory says whether it was new.
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        std::random_device random;
        // A name already taken makes create_directory return false without an error, so another is
        // drawn, up to 16 times; a real error ends the loop.
        for (int attempt = 0; attempt < 16 && !error && g_scratch_dir.empty(); ++attempt) {
            const std::filesystem::path dir = temp / ("qx3d_bench_" + std::to_string(random()));
            if (std::filesystem::create_directory(dir, error)) g_scratch_dir = dir.generic_string();
        }
    }
    return g_scratch_dir;
}

void RemoveScratchDir() {
    if (g_scratch_dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch_dir, ignored);
    g_scratch_dir.clear();
}

bool WriteConfig(const std::string& dir, const std::string& scale, const std::string& mesh_file) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::ifstream in(SamplePath("model/config.ini"));
    std::ofstream out(dir + "/config.ini");
    for (std::string line; std::getline(in, line);) {
        // Matches at the start of the line only: "scale = 1.0" becomes "scale = 0.63" for
        // kAvatarScale, while an indented key passes through unchanged.
        if (!scale.empty() && line.rfind("scale", 0) == 0) line = "scale = " + scale;
        if (!mesh_file.empty() && line.rfind("file", 0) == 0) line = "file = " + mesh_file;
        out << line << "\n";
    }
    // A source that could not be opened never reaches eof, so it counts as a failure.
    return static_cast<bool>(in.eof()) && static_cast<bool>(out);
}

const AvatarDirs& AnimatedAvatar() {
    static const AvatarDirs animated = [] {
        const std::string dir = ScratchDir() + "/animated";
        // Tested before writing, since with an empty scratch path `dir` would be "/animated" at
        // the root.
        if (ScratchDir().empty() || !WriteConfig(dir, kAvatarScale, "")) return AvatarDirs{};
        return AvatarDirs{dir, SamplePath("mesh")};
    }();
    return animated;
}

const std::string& HatOnItsNode() {
    static const std::string hat = [] {
        const std::string dir = ScratchDir() + "/hat_on_node";
        std::error_code error;
        if (ScratchDir().empty() || !std::filesystem::create_directories(dir, error)) return std::string();
        std::filesystem::copy_file(SamplePath("pendants/hat/hat.glb"), dir + "/hat.glb", error);
        if (error) return std::string();
        std::ofstream out(dir + "/params.json");
        out << "{\"pendants\": [{\"name\": \"top hat\", \"mesh\": \"hat.glb\", "
               "\"attach\": {\"node\": \"head_top\", \"offset\": [0.0, -0.05, 0.0]}, "
               "\"scale\": 1.0, \"rotation\": [0, 0, 8], \"color\": [1, 1, 1, 1]}]}\n";
        return static_cast<bool>(out) ? dir : std::string();
    }();
    return hat;
}

std::string SamplePath(const std::string& relative) { return std::string(QX3D_BENCH_SAMPLES_DIR) + "/" + relative; }

AvatarCreateParam CreateParam(const AvatarDirs& dirs, uint64_t options) {
    AvatarCreateParam param;
    std::memset(&param, 0, sizeof(param));
    std::snprintf(param.mesh_dir, sizeof(param.mesh_dir), "%s", dirs.mesh.c_str());
    std::snprintf(param.model_dir, sizeof(param.model_dir), "%s", dirs.model.c_str());
    std::snprintf(param.config_file_name, sizeof(param.config_file_name), "config.ini");
    param.option_u64 = options;
    param.option_u32 = 1;
    return param;
}

std::vector<uint8_t> Frame(int width, int height, int channels) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * channels);
    // i * 7 alone repeats after 256 bytes; the shift moves the pattern by one each 512 bytes, so
    // byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return frame;
}

}  // namespace qx3d_bench
