// The command line of avatar_host, parsed and checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entry_loader/param_text.h"
#include "frame_format.h"

// --switch-at N:FILE: FILE's parameter text is sent before frame N
// (frames count from 0, so N frames are rendered before it).
struct ParamSwitch {
    int64_t frame = 0;
    std::string file;
    std::string text;
};

enum class InputKind { TestPattern, RawStdin, PngFiles, VideoFile };
enum class OutputKind { Unset, PngDirectory, RawStdout, None };

struct Options {
    std::string entry_path;  // empty: the default library beside the program
    std::string log_file;    // empty: standard error
    // Records shown from this level on: by default failures only (level 3
    // and the renderer's errors) on standard error, every record in --log FILE.
    int32_t min_log_level = 1;
    std::string custom_param;

    // The first parameter text, from the directory options or --params;
    // with --avatar it is made when the avatar's folders are ready.
    bool have_params = false;
    std::string params_text;
    entry_loader::AssetDirectories directories;  // as given on the command line

    std::string avatar_file;  // --avatar FILE
    std::string avatar_dir;   // --avatar-dir DIR; empty: a temporary folder
    bool prepare_avatar =
        false;                 // --prepare-avatar: make the avatar's folders, print the text, exit
    bool follow_face = false;  // --follow-face: the made config.ini follows the face
    std::vector<ParamSwitch> switches;  // in frame order, ties as given

    InputKind input = InputKind::TestPattern;
    std::vector<std::string> input_files;  // for PngFiles as given; for VideoFile the one file
    FrameFormat format;
    bool size_given = false;
    int64_t frames = -1;  // -1: the default (90 test frames, or all input)

    OutputKind output = OutputKind::Unset;
    std::string output_dir;
    // --overwrite: an --output DIR with frames in it is emptied of them, an
    // existing --video FILE replaced
    bool overwrite = false;
    std::string video_path;
    int fps = 30;
    bool fps_given = false;  // else a video input's own rate
};

// Parses argv into options. Returns -1 to go on, or the exit code to end
// with: 0 after --help, 2 after a message about a bad argument.
int parse_command_line(int argc, char** argv, Options& options);
