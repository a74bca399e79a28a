#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <cstdio>

#include "console.h"
#include "host_error.h"
#include "log_sink.h"
#include "platform.h"

namespace {

constexpr int64_t kMaxFrames = 1000000000;

bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number of at most max; false for anything else.
bool parse_bounded(const std::string& text, int64_t max, int64_t& value) {
    if (!all_digits(text) || text.size() > 12) return false;
    value = std::stoll(text);
    return value <= max;
}

// A file that is not a PNG: a video (or anything else ffmpeg reads).
bool is_video_file(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path file = host_platform::to_path(path);
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::string ext = host_platform::from_path(file.extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext != ".png";
}

}  // namespace

void parse_size(const std::string& text, FrameFormat& format) {
    size_t x = text.find('x');
    int64_t width = 0;
    int64_t height = 0;
    if (x == std::string::npos || !parse_bounded(text.substr(0, x), kMaxSide, width) ||
        !parse_bounded(text.substr(x + 1), kMaxSide, height) || width < 1 || height < 1) {
        throw HostError("--size: '" + text + "' is not WIDTHxHEIGHT with each side 1 to " +
                        std::to_string(kMaxSide));
    }
    format.width = static_cast<int>(width);
    format.height = static_cast<int>(height);
}

int64_t parse_count(const std::string& option, const std::string& text, int64_t max) {
    int64_t value = 0;
    if (!parse_bounded(text, max, value)) {
        throw HostError(option + ": '" + text + "' is not a whole number from 0 to " +
                        std::to_string(max));
    }
    return value;
}

int32_t parse_log_level(const std::string& text) {
    if (text == "info" || text == "all" || text == "1") return 1;
    if (text == "error" || text == "3") return 3;
    if (text == "none" || text == "off") return kLogNone;
    throw HostError("--log-level: '" + text + "' is not one of info, error, none (or 1, 3)");
}

ParamSwitch parse_switch(const std::string& text) {
    size_t colon = text.find(':');
    ParamSwitch result;
    if (colon == std::string::npos || colon + 1 == text.size() ||
        !parse_bounded(text.substr(0, colon), kMaxFrames, result.frame)) {
        throw HostError("--switch-at: '" + text + "' is not FRAME:FILE (FRAME a whole number)");
    }
    result.file = text.substr(colon + 1);
    result.text = read_whole_file("--switch-at", result.file);
    return result;
}

int parse_command_line(int argc, char** argv, Options& options) {
    CLI::App app{
        "avatar_host: draws a 3D avatar into video frames through the qx_avatar_rc_entry "
        "library.\nFrames come from a moving test pattern (default), raw frames on standard "
        "input or PNG files, and go to PNG files, raw standard output or a video.",
        "avatar_host"};
    app.get_formatter()->column_width(40);

    std::string log_level = "info";
    std::string size_text;
    std::string frames_text;
    std::string format_text = "rgb";
    std::string fps_text = "30";
    std::string params_file;
    std::string output;
    AssetDirectories dirs;
    std::string model_dir, mesh_dir, pendant_dir;
    std::vector<std::string> switch_texts;
    std::vector<std::string> inputs;

    app.add_option("--entry", options.entry_path,
                   "Entry library to load (default: libqx_avatar_rc_entry.so beside the "
                   "program, else in ../lib from it)")
        ->type_name("PATH");
    app.add_option("--log", options.log_file,
                   "Write the library's log records to FILE (default: standard error; a "
                   "missing directory is made)")
        ->type_name("FILE");
    app.add_option("--log-level", log_level,
                   "Records shown: info (all, default), error (failures only) or none")
        ->type_name("LEVEL");
    app.add_option("--custom-param", options.custom_param,
                   "Text for the custom_param of the init record")
        ->type_name("TEXT");
    auto* model = app.add_option("--model-dir", model_dir, "Avatar model directory")
                      ->type_name("DIR");
    auto* mesh = app.add_option("--mesh-dir", mesh_dir, "Avatar mesh directory")
                     ->type_name("DIR");
    auto* pendant = app.add_option("--pendant-dir", pendant_dir, "Pendant directory")
                        ->type_name("DIR");
    auto* params = app.add_option("--params", params_file,
                                  "File with the JSON parameter text, sent as it is")
                       ->type_name("FILE")
                       ->excludes(model)
                       ->excludes(mesh)
                       ->excludes(pendant);
    auto* avatar = app.add_option("--avatar", options.avatar_file,
                                  "Draw this .glb, .gltf or .vrm file, framed to stand in the "
                                  "frame, without a config.ini of yours")
                       ->type_name("FILE")
                       ->excludes(model)
                       ->excludes(mesh)
                       ->excludes(params);
    app.add_option("--avatar-dir", options.avatar_dir,
                   "Keep the model and mesh directories made for --avatar here (default: a "
                   "temporary folder, removed at the end)")
        ->type_name("DIR")
        ->needs(avatar);
    app.add_option("--switch-at", switch_texts,
                   "Send FILE's parameter text before frame N (frames count from 0); "
                   "may repeat")
        ->type_name("N:FILE")
        ->allow_extra_args(false);  // one N:FILE per --switch-at, repeatable
    app.add_option("--input", inputs,
                   "'-' for raw frames on standard input, PNG files, directories or "
                   "quoted wildcards, or one video file (read by ffmpeg at its own size and "
                   "rate) (default: the moving test pattern)")
        ->type_name("SOURCE")
        ->expected(1, -1);
    app.add_option("--size", size_text,
                   "Frame size for the test pattern and raw input (default 1280x720); a "
                   "video input is scaled to it")
        ->type_name("WxH");
    app.add_option("--frames", frames_text,
                   "Number of frames (default: 90 test frames, or the whole input)")
        ->type_name("N");
    app.add_option("--format", format_text, "Pixel format: rgb (default) or rgba")
        ->type_name("FORMAT");
    app.add_option("--output", output,
                   "DIR for PNG frames (made, with missing parents, unless it is a file), "
                   "'-' for raw frames on standard output, or none")
        ->type_name("WHERE");
    app.add_option("--video", options.video_path,
                   "Also encode the frames into this video file (needs ffmpeg; a missing "
                   "directory is made), with a video input's sound")
        ->type_name("FILE");
    app.add_option("--fps", fps_text, "Frame rate of --video (default: a video input's own, else 30)")->type_name("N");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        console::message(std::string(error.what()) + " (see --help)");
        return 2;
    }

    try {
        // An empty path would silently mean the default; say so instead.
        for (const char* option : {"--entry", "--log", "--params", "--video", "--avatar",
                                   "--avatar-dir"}) {
            const CLI::Option* given = app.get_option(option);
            if (given->count() > 0 && given->as<std::string>().empty()) {
                throw HostError(std::string(option) + ": the path is empty");
            }
        }
        options.min_log_level = parse_log_level(log_level);
        if (format_text == "rgb") {
            options.format.channels = 3;
        } else if (format_text == "rgba") {
            options.format.channels = 4;
        } else {
            throw HostError("--format: '" + format_text + "' is not rgb or rgba");
        }
        if (!size_text.empty() || app.count("--size") > 0) {
            parse_size(size_text, options.format);
            options.size_given = true;
        }
        if (app.count("--frames") > 0) options.frames = parse_count("--frames", frames_text,
                                                                    kMaxFrames);
        int64_t fps = parse_count("--fps", fps_text, 1000);
        if (fps < 1) throw HostError("--fps: '" + fps_text + "' is not a frame rate from 1 to 1000");
        options.fps = static_cast<int>(fps);
        options.fps_given = app.count("--fps") > 0;

        if (app.count("--model-dir") > 0) dirs.model_dir = model_dir;
        if (app.count("--mesh-dir") > 0) dirs.mesh_dir = mesh_dir;
        if (app.count("--pendant-dir") > 0) dirs.pendant_dir = pendant_dir;
        options.directories = dirs;
        if (app.count("--params") > 0) {
            options.params_text = read_whole_file("--params", params_file);
            options.have_params = true;
        } else if (app.count("--avatar") > 0) {
            options.have_params = true;
        } else if (dirs.model_dir || dirs.mesh_dir || dirs.pendant_dir) {
            options.params_text = make_param_text(dirs);
            options.have_params = true;
        }
        for (const std::string& text : switch_texts) options.switches.push_back(
            parse_switch(text));
        std::stable_sort(options.switches.begin(), options.switches.end(),
                         [](const ParamSwitch& a, const ParamSwitch& b) {
                             return a.frame < b.frame;
                         });

        if (inputs.size() == 1 && inputs[0] == "-") {
            options.input = InputKind::RawStdin;
        } else if (!inputs.empty()) {
            if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end()) {
                throw HostError("--input: '-' (standard input) cannot be mixed with files");
            }
            options.input = InputKind::PngFiles;
            options.input_files = inputs;
            if (inputs.size() == 1 && is_video_file(inputs[0])) options.input = InputKind::VideoFile;
        }

        if (app.count("--output") > 0) {
            if (output == "-") {
                options.output = OutputKind::RawStdout;
            } else if (output == "none") {
                options.output = OutputKind::None;
            } else if (output.empty()) {
                throw HostError("--output: give a directory, '-' or none");
            } else {
                options.output = OutputKind::PngDirectory;
                options.output_dir = output;
            }
        }
        if (options.output == OutputKind::Unset && options.video_path.empty()) {
            throw HostError("--output: say where frames go: --output DIR (PNG files), "
                            "--output - (raw frames), --output none, or --video FILE");
        }
    } catch (const HostError& error) {
        console::message(error.what());
        return 2;
    }
    return -1;
}
