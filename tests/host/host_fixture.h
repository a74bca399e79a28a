// Runs avatar_host as a user would, in a scratch directory of its own.
//
// Two ways to run it:
//  - run_with_double(): loads the copy of the entry library that lies beside
//    the recording renderer double, which leaves frames unchanged and always
//    succeeds, so the program's own behaviour is seen exactly;
//  - run_default(): the program as built, which loads the library beside it
//    and so the stand-in renderer that draws the sample avatar.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_files/png_files.h"
#include "subprocess.h"

struct Paths {
    static const std::string program;       // build/bin/avatar_host
    static const std::string double_entry;  // the entry library beside the double
    static const std::string double_renderer;
    static const std::string source_dir;
    static const std::string build_dir;
    static const std::string samples;  // source_dir/samples
    static const std::string model;    // samples/model: a model directory with a config.ini
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ProcessResult run_with_double(std::vector<std::string> args, const std::string& input = "",
                                  const std::vector<std::string>& env = {});
    ProcessResult run_default(std::vector<std::string> args, const std::string& input = "",
                              const std::vector<std::string>& env = {});

    // The environment for a child that loads the drawing renderer. In a
    // sanitized build its leak check is off: the system GL driver that the
    // renderer uses leaks at teardown, from a module that is unloaded before
    // the check runs, so the report could never be suppressed by name.
    static std::vector<std::string> drawing_renderer_env();

    // A path inside the scratch directory.
    std::string path(const std::string& name) const { return scratch_ + "/" + name; }
    std::string write_file(const std::string& name, const std::string& content) const;
    // A --params file that names a mesh but no model directory: the library
    // refuses every frame ("confirm avatar, but model_dir is emptry").
    std::string params_without_model_dir() const;

    std::string scratch_;
};

std::string read_file(const std::string& path);
size_t count_of(const std::string& text, const std::string& part);
std::vector<std::string> split_lines(const std::string& text);

// Frames of the given size filled with a repeatable byte sequence.
std::string make_raw_frames(int width, int height, int channels, int frames, uint32_t seed);

using Image = PngImage;
bool load_png(const std::string& path, int channels, Image& image);
void save_png(const std::string& path, const Image& image);
