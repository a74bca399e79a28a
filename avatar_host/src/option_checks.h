// The checks of avatar_host's option values, as CLI11 validators: each
// passes a good value on (converted where it says so) and refuses anything
// else with a message that names the value and what was expected; CLI11
// puts the option's name in front ("--size: '0x10' is not ...").
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <map>
#include <string>

#include "frame_format.h"

// The most frames a run takes (--frames, the N of --switch-at N:FILE).
constexpr int64_t kMaxFrames = 1000000000;

// WIDTHxHEIGHT, each side 1 to kMaxSide; stores the sides into format.
CLI::Validator frame_size_check(FrameFormat& format);

// A decimal number from min to max (no sign, no exponent).
CLI::Validator whole_number_check(int64_t min, int64_t max, const std::string& what);

// One of the names, converted to its value (so it goes in with transform(),
// not check(), which keeps the text as it was); expected lists them for the message.
CLI::Validator choice_check(std::map<std::string, std::string> names, const std::string& expected);

// N:FILE with N a whole number of frames, at most kMaxFrames.
CLI::Validator frame_and_file_check();

// A path that is not empty (an empty one would silently mean the default).
CLI::Validator non_empty_path_check();
