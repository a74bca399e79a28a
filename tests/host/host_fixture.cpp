/*
 * Runs the host program as a child process for the tests and gives each test a scratch directory
 * of its own. Both run functions put the program path before the caller's arguments and hand input
 * and environment to run_process; only one of them also names the double entry library. The free
 * functions below take captured output apart and make or load image data.
 */
#include "host_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

const std::string Paths::program = AVATAR_HOST_PROGRAM;
const std::string Paths::double_entry = DOUBLE_ENTRY_LIBRARY;
const std::string Paths::double_renderer = DOUBLE_RENDERER_LIBRARY;
const std::string Paths::source_dir = PROJECT_SOURCE;
const std::string Paths::build_dir = PROJECT_BUILD;
const std::string Paths::samples = PROJECT_SOURCE "/samples";
const std::string Paths::model = PROJECT_SOURCE "/samples/model";

void HostTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/avatar_host_test_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    scratch_ = buffer.data();
}

// GoogleTest calls this even after SetUp failed, when scratch_ is still empty. The error_code
// overload keeps a failed removal from throwing.
void HostTest::TearDown() {
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
}

ProcessResult HostTest::run_with_double(std::vector<std::string> args, const std::string& input,
                                        const std::vector<std::string>& env) {
    args.insert(args.begin(), {Paths::program, "--entry", Paths::double_entry});
    return run_process(args, input, env);
}

ProcessResult HostTest::run_default(std::vector<std::string> args, const std::string& input,
                                    const std::vector<std::string>& env) {
    args.insert(args.begin(), Paths::program);
    return run_process(args, input, env);
}

std::vector<std::string> HostTest::drawing_renderer_env() {
    const char* options = std::getenv("ASAN_OPTIONS");
    // Inherited options stay in front, joined by a colon: "verbosity=1" becomes
    // "verbosity=1:detect_leaks=0". The last setting wins.
    std::string value = options != nullptr && *options != '\0' ? std::string(options) + ":" : "";
    return {"ASAN_OPTIONS=" + value + "detect_leaks=0"};
}

std::string HostTest::write_file(const std::string& name, const std::string& content) const {
    std::string file = path(name);
    // The temporary stream closes at the end of this statement, so the content is written out
    // before a child process opens the file.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::string HostTest::params_without_model_dir() const {
    return write_file("without_model_dir.json", "{\"mesh_dir\": \"x\"}");
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Overlapping matches count: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A final newline adds no empty line, but inner blank lines are kept: "a\n\nb\n" gives "a", "",
// "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string make_raw_frames(int width, int height, int channels, int frames, uint32_t seed) {
    std::string bytes(static_cast<size_t>(width) * height * channels * frames, '\0');
    uint32_t state = seed;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the lowest bit of this generator merely alternates. Seed 0
        // gives 60 as the first byte.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool load_png(const std::string& path, int channels, Image& image) {
    std::string error;
    return read_png_file(path, channels, image, error);
}

// A failed ASSERT_TRUE leaves only this function; the calling test runs on.
void save_png(const std::string& path, const Image& image) {
    std::string error;
    ASSERT_TRUE(write_png_file(path, image, error)) << error;
}
