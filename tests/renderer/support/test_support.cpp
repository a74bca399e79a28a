/*
 * Common ground for the renderer tests: paths, scratch directories, create parameters, a
 * reproducible background, image comparison and a store of log lines. The log store is shared by
 * the whole process and guarded by one mutex, since lines can arrive while several threads render.
 * The comparison helpers expect interleaved 8-bit buffers of the same shape and treat a size
 * mismatch as a large difference.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace qx3d_test {
namespace {

std::mutex g_log_lock;
std::vector<std::string> g_log_lines;

}  // namespace

std::string SamplesDir() { return QX3D_TEST_SAMPLES_DIR; }
std::string GoldenDir() { return QX3D_TEST_GOLDEN_DIR; }

std::string CorpusDir() {
    const char* overridden = std::getenv("QX3D_CORPUS_DIR");
    // An empty variable counts as unset and falls back to the built-in directory.
    return overridden != nullptr && *overridden != '\0' ? overridden : QX3D_TEST_CORPUS_DIR;
}

bool UpdateGoldens() {
    const char* v = std::getenv("QX3D_UPDATE_GOLDEN");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Works only while a test is running, as the name comes from the current test. A second call in
// the same test wipes what the first one's directory held.
std::string ScratchDir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // The suites run once per render process mode, possibly at the same time.
    if (const char* mode = std::getenv("QX3D_RENDER_PROCESS")) name += std::string(".") + mode;
    for (char& c : name) {
        // Parameterised tests have slashes in their names, which would otherwise create nested
        // directories.
        if (c == '/') c = '_';
    }
    const std::filesystem::path dir = std::filesystem::path(QX3D_TEST_SCRATCH_DIR) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps line endings as given on every platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

AvatarCreateParam MakeParam(const std::string& model_dir, const std::string& mesh_dir, uint64_t option_u64,
                            uint32_t option_u32, const std::string& config_file) {
    AvatarCreateParam p;
    // Zeroing the block also ends the strings: each copy below stops one byte short of its field,
    // so an overlong path is cut but still terminated.
    std::memset(&p, 0, sizeof(p));
    std::strncpy(p.mesh_dir, mesh_dir.c_str(), sizeof(p.mesh_dir) - 1);
    std::strncpy(p.model_dir, model_dir.c_str(), sizeof(p.model_dir) - 1);
    std::strncpy(p.config_file_name, config_file.c_str(), sizeof(p.config_file_name) - 1);
    p.option_u64 = option_u64;
    p.option_u32 = option_u32;
    return p;
}

AvatarCreateParam SampleParam(uint64_t option_u64) {
    return MakeParam(SamplesDir() + "/model", SamplesDir() + "/mesh", option_u64);
}

std::vector<uint8_t> Background(int width, int height, int channels) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * channels];
            // Squares of 8 pixels: (7, 0) gives 0 + 0, even, and (8, 0) gives 1 + 0, odd.
            const bool checker = ((x / 8) + (y / 8)) % 2 == 0;
            // Runs from 0 at the left edge to 255 at the right: at width 96, x = 47 gives 47 * 255
            // / 95 = 126. A width of 1 divides by 1 instead of 0.
            p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            p[2] = checker ? 200 : 60;
            if (channels == 4) p[3] = static_cast<uint8_t>(checker ? 255 : 128);
        }
    }
    return frame;
}

size_t PixelsDifferingBy(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels, int tolerance) {
    // Buffers of unequal size yield the larger byte count, so a check against a small limit fails.
    if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
    size_t count = 0;
    for (size_t i = 0; i < a.size(); i += static_cast<size_t>(channels)) {
        for (int c = 0; c < channels; ++c) {
            if (std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c])) > tolerance) {
                ++count;
                // One channel over the tolerance is enough; leaving here counts the pixel once.
                break;
            }
        }
    }
    return count;
}

Diff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels) {
    Diff d;
    if (a.size() != b.size()) {
        // On a size mismatch max and mean take their highest values, while the count of differing
        // pixels stays 0.
        d.max = 255;
        d.mean = 255.0;
        return d;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); i += static_cast<size_t>(channels)) {
        bool any = false;
        for (int c = 0; c < channels; ++c) {
            const int diff = std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c]));
            sum += static_cast<uint64_t>(diff);
            if (diff > d.max) d.max = diff;
            any = any || diff != 0;
        }
        if (any) ++d.differing;
    }
    // Averaged over channel bytes, alpha included, not over pixels: a single difference of 6 in 12
    // bytes gives 0.5.
    d.mean = a.empty() ? 0.0 : static_cast<double>(sum) / static_cast<double>(a.size());
    return d;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> guard(g_log_lock);
    g_log_lines.clear();
}

std::vector<std::string> LogCapture::Lines() {
    std::lock_guard<std::mutex> guard(g_log_lock);
    // Returns a copy, so callers can walk the lines without the lock while new ones arrive.
    return g_log_lines;
}

bool LogCapture::Contains(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_log_lock);
    for (const std::string& line : g_log_lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string LogCapture::Joined() {
    // The mutex is not recursive, so this reads the store directly; calling Lines() with the lock
    // held would deadlock.
    std::lock_guard<std::mutex> guard(g_log_lock);
    std::string all;
    for (const std::string& line : g_log_lines) all += line + "\n";
    return all;
}

void LogCapture::Callback(const char* line) {
    std::lock_guard<std::mutex> guard(g_log_lock);
    // Stores its own copy of the text, so the line need not outlive the call.
    g_log_lines.emplace_back(line);
}

}  // namespace qx3d_test
