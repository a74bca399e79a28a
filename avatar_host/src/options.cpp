/*
 * Turns the command line into a filled Options in two stages. CLI11 first parses and checks each
 * value by itself, storing it straight into options or into a local text. Then apply_sources and
 * apply_frames settle what depends on several options together, and read the parameter files. A
 * parse error and a HostError from the second stage both end as one message and exit code 2, so
 * the caller may use options only after a return of -1.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "console.h"
#include "host_error.h"
#include "log_sink.h"
#include "option_checks.h"
#include "option_suggestion.h"
#include "platform.h"

namespace {

// A file that is not a PNG: a video (or anything else ffmpeg reads).
bool is_video_file(const std::string& path) {
    // With an error code the test gives false instead of throwing, so a missing path, a directory
    // or a wildcard is simply not a video and stays with the PNG inputs.
    std::error_code ec;
    const std::filesystem::path file = host_platform::to_path(path);
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::string ext = host_platform::from_path(file.extension());
    // The cast matters because tolower is undefined for negative values, which bytes of a UTF-8
    // name can be where char is signed. "CLIP.PNG" compares as ".png" and so is not a video.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext != ".png";
}

// --switch-at N:FILE, already checked for its shape: FILE's text is read.
ParamSwitch read_switch(const std::string& text) {
    // The first colon splits, so later ones stay in the file name: "30:C:/a.json" gives frame 30
    // and file "C:/a.json". The conversion of N relies on frame_and_file_check having passed the
    // text during parsing.
    const size_t colon = text.find(':');
    ParamSwitch result;
    result.frame = std::stoll(text.substr(0, colon));
    result.file = text.substr(colon + 1);
    result.text = read_whole_file("--switch-at", result.file);
    return result;
}

// A run must name an avatar: --model-dir with --mesh-dir, or --avatar (or a
// text of its own, --params or --switch-at, which is sent as it is). Without
// one every frame would fail; better said once, before anything starts.
void require_an_avatar(const CLI::App& app, const Options& options) {
    // Looks at which options were given, not at their values. A lone --model-dir or --mesh-dir
    // gets a message naming its missing partner; --pendant-dir alone falls through to the general
    // one.
    const bool model = app.count("--model-dir") > 0, mesh = app.count("--mesh-dir") > 0;
    if ((model && mesh) || app.count("--avatar") > 0 || app.count("--params") > 0 ||
        !options.switches.empty()) {
        return;
    }
    if (model) {
        throw HostError("--model-dir needs --mesh-dir DIR as well (or --avatar FILE instead)");
    }
    if (mesh) {
        throw HostError("--mesh-dir needs --model-dir DIR as well (or --avatar FILE instead)");
    }
    throw HostError("no avatar to draw: give --model-dir DIR and --mesh-dir DIR, or --avatar FILE");
}

// The parameter texts: the directory options, --params or --avatar, and the
// --switch-at files, in frame order (ties as given).
void apply_sources(const CLI::App& app, const std::string& model_dir, const std::string& mesh_dir,
                   const std::string& pendant_dir, const std::string& params_file,
                   const std::vector<std::string>& switch_texts, Options& options) {
    // A directory is set only when its option was given, so the test further down can tell an
    // absent one from one that was named.
    entry_loader::AssetDirectories& dirs = options.directories;
    if (app.count("--model-dir") > 0) dirs.model_dir = model_dir;
    if (app.count("--mesh-dir") > 0) dirs.mesh_dir = mesh_dir;
    if (app.count("--pendant-dir") > 0) dirs.pendant_dir = pendant_dir;
    if (app.count("--params") > 0) {
        options.params_text = read_whole_file("--params", params_file);
        // have_params is set in each branch that leads to a first text. With --avatar it is true
        // while params_text is still empty, so the flag, not the text, tells whether there is one.
        // If only --switch-at is given, it stays false.
        options.have_params = true;
    } else if (app.count("--avatar") > 0) {
        options.have_params = true;  // made when the avatar's folders are ready
    } else if (dirs.model_dir || dirs.mesh_dir || dirs.pendant_dir) {
        options.params_text = entry_loader::make_param_text(dirs);
        options.have_params = true;
    }
    // The switch files are read before the avatar check because that check accepts a run with at
    // least one switch in options.switches.
    for (const std::string& text : switch_texts) options.switches.push_back(read_switch(text));
    require_an_avatar(app, options);
    // The renderer reads the avatar from the model directory's config.ini;
    // without one every frame would fail, each with its records.
    if (app.count("--model-dir") > 0) {
        // For "--model-dir m" this looks for "m/config.ini". The check also applies when
        // --switch-at let a model directory through without a mesh directory.
        const std::string config = model_dir + "/config.ini";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(host_platform::to_path(config), ec)) {
            throw HostError("--model-dir: no such file: " + config);
        }
    }
    // A stable sort keeps switches for the same frame in command line order: 60:a, 30:b, 60:c
    // becomes 30:b, 60:a, 60:c.
    std::stable_sort(options.switches.begin(), options.switches.end(),
                     [](const ParamSwitch& a, const ParamSwitch& b) { return a.frame < b.frame; });
}

// Where frames come from and where they go.
void apply_frames(const std::vector<std::string>& inputs, const std::string& output,
                  Options& options) {
    // A dash means standard input only when it is the sole input. With no inputs at all,
    // options.input keeps its default, the test pattern.
    if (inputs.size() == 1 && inputs[0] == "-") {
        options.input = InputKind::RawStdin;
    } else if (!inputs.empty()) {
        if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end()) {
            throw HostError("--input: '-' (standard input) cannot be mixed with files");
        }
        // Only a single input can be a video. One "a.mp4" that exists gives VideoFile, while
        // "a.mp4 b.mp4" gives PngFiles without looking at the extensions.
        options.input = inputs.size() == 1 && is_video_file(inputs[0]) ? InputKind::VideoFile
                                                                       : InputKind::PngFiles;
        options.input_files = inputs;
    }
    // An empty text here means that --output was not given, since its validator refuses an empty
    // value. The kind then stays Unset for the check below.
    if (output == "-") {
        options.output = OutputKind::RawStdout;
    } else if (output == "none") {
        options.output = OutputKind::None;
    } else if (!output.empty()) {
        options.output = OutputKind::PngDirectory;
        options.output_dir = output;
    }
    // An Unset output is accepted in two cases: --video already takes the frames, or
    // --prepare-avatar ends the program before there are frames.
    if (options.output == OutputKind::Unset && options.video_path.empty() &&
        !options.prepare_avatar) {
        throw HostError(
            "--output: say where frames go: --output DIR (PNG files), "
            "--output - (raw frames), --output none, or --video FILE");
    }
}

// "--modeldir: no such option; did you mean --model-dir?" for the first
// argument that looks like a mistyped option; "" when none does.
std::string mistyped_option(const CLI::App& app, int argc, char** argv) {
    // The names come from the app itself, so a newly added option is suggested without a second
    // list to maintain. CLI11 keeps long names without their dashes, which are put back for the
    // comparison.
    std::vector<std::string> known;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // After a bare "--" the arguments are positional, so nothing beyond it can be a mistyped
        // option.
        if (argument == "--") break;
        const std::string meant = closest_option(argument, known);
        if (!meant.empty()) {
            // Cuts off a value for the message: "--modeldir=x" is reported as "--modeldir".
            // Without an equals sign, find returns npos and substr keeps the whole argument.
            return argument.substr(0, argument.find('=')) + ": no such option; did you mean " +
                   meant + "?";
        }
    }
    return "";
}

}  // namespace

// The options are bound by reference to fields of options and to locals, which app.parse fills in.
// Everything bound must therefore stay alive until parse returns, and a field whose option is not
// given keeps its default from options.h.
int parse_command_line(int argc, char** argv, Options& options) {
    CLI::App app{
        "avatar_host: draws a 3D avatar into video frames through the qx_avatar_rc_entry "
        "library.\nFrames come from a moving test pattern (default), raw frames on standard "
        "input, PNG files or a video file, and go to PNG files, raw standard output or a video.",
        "avatar_host"};
    app.get_formatter()->column_width(40);
    app.footer(
        "Exit codes: 0 every frame rendered, 1 a frame or parameter text failed, a failure "
        "was logged, the input ended early or an output is not whole (the frames done are "
        "kept), 2 a bad argument, library, input or output (before any frame), 130 "
        "interrupted. Ctrl-C (or "
        "SIGTERM) finishes the frame in hand, closes the outputs and prints the summary; a "
        "second one stops at once.");

    // size_text only receives the raw text; the sides reach options.format through
    // frame_size_check. The other locals wait for apply_sources and apply_frames.
    std::string size_text;
    std::string params_file;
    std::string output;
    std::string model_dir, mesh_dir, pendant_dir;
    std::vector<std::string> switch_texts;
    std::vector<std::string> inputs;

    app.add_option("--entry", options.entry_path,
                   "Entry library to load (default: libqx_avatar_rc_entry.so beside the "
                   "program, else in ../lib from it)")
        ->type_name("PATH")
        ->check(non_empty_path_check());
    app.add_option("--log", options.log_file,
                   "Write the library's log records to FILE (default: standard error; a "
                   "missing directory is made)")
        ->type_name("FILE")
        ->check(non_empty_path_check());
    // The transform swaps the name for its number as text before CLI11 converts it to the integer
    // field: "error" becomes "3", and "none" becomes "1000" from kLogNone.
    app.add_option("--log-level", options.min_log_level,
                   "Records shown: info (all), error (failures only) or none (default: error "
                   "on standard error, info into --log FILE)")
        ->type_name("LEVEL")
        ->transform(choice_check({{"info", "1"},
                                  {"all", "1"},
                                  {"1", "1"},
                                  {"error", "3"},
                                  {"3", "3"},
                                  {"none", std::to_string(kLogNone)},
                                  {"off", std::to_string(kLogNone)}},
                                 "one of info, error, none (or 1, 3)"));
    app.add_option("--custom-param", options.custom_param,
                   "Text for the custom_param of the init record")
        ->type_name("TEXT");
    // The returned pointers are kept because the excludes and needs calls below refer to options
    // by them, so these must be added first.
    auto* model = app.add_option("--model-dir", model_dir,
                                 "Avatar model directory (with --mesh-dir; or --avatar FILE)")
                      ->type_name("DIR");
    auto* mesh = app.add_option("--mesh-dir", mesh_dir,
                                "Avatar mesh directory (with --model-dir; or --avatar FILE)")
                     ->type_name("DIR");
    auto* pendant =
        app.add_option("--pendant-dir", pendant_dir, "Pendant directory")->type_name("DIR");
    auto* params =
        app.add_option("--params", params_file, "File with the JSON parameter text, sent as it is")
            ->type_name("FILE")
            ->check(non_empty_path_check())
            ->excludes(model)
            ->excludes(mesh)
            ->excludes(pendant);
    // --pendant-dir is not among the exclusions, so it may accompany --avatar; apply_sources then
    // still records it in options.directories.
    auto* avatar = app.add_option("--avatar", options.avatar_file,
                                  "Draw this .glb, .gltf or .vrm file, framed to stand in the "
                                  "frame, without a config.ini of yours")
                       ->type_name("FILE")
                       ->check(non_empty_path_check())
                       ->excludes(model)
                       ->excludes(mesh)
                       ->excludes(params);
    app.add_option("--avatar-dir", options.avatar_dir,
                   "Keep the model and mesh directories made for --avatar here (default: a "
                   "temporary folder, removed at the end)")
        ->type_name("DIR")
        ->check(non_empty_path_check())
        ->needs(avatar);
    // A model directory of the user's says so in its own config.ini.
    app.add_flag("--follow-face", options.follow_face,
                 "With --avatar: the avatar follows the person's face in the frames "
                 "([tracking] follow = face in the config.ini made for it)")
        ->needs(avatar);
    app.add_option("--switch-at", switch_texts,
                   "Send FILE's parameter text before frame N (frames count from 0); "
                   "may repeat")
        ->type_name("N:FILE")
        ->check(frame_and_file_check())
        ->allow_extra_args(false);  // one N:FILE per --switch-at, repeatable
    // Takes one or more values up to the next option, so "--input a.png b.png --size 64x64" yields
    // two inputs.
    app.add_option("--input", inputs,
                   "'-' for raw frames on standard input, PNG files, directories or "
                   "quoted wildcards, or one video file (read by ffmpeg at its own size and "
                   "rate) (default: the moving test pattern)")
        ->type_name("SOURCE")
        ->expected(1, -1);
    app.add_option("--size", size_text,
                   "Frame size for the test pattern and raw input (default 1280x720); a "
                   "video input is scaled to it")
        ->type_name("WxH")
        ->check(frame_size_check(options.format));
    // The lower limit of 0 keeps -1 out of reach of the user, so in options.frames it can only
    // mean that the option was not given.
    app.add_option("--frames", options.frames,
                   "Number of frames (default: 90 test frames, or the whole input)")
        ->type_name("N")
        ->check(whole_number_check(0, kMaxFrames, "a whole number"));
    // The chosen name is stored as its channel count, so "rgba" puts 4 into
    // options.format.channels.
    app.add_option("--format", options.format.channels, "Pixel format: rgb (default) or rgba")
        ->type_name("FORMAT")
        ->transform(choice_check({{"rgb", "3"}, {"rgba", "4"}}, "rgb or rgba"));
    app.add_option("--output", output,
                   "DIR for PNG frames (made, with missing parents, unless it is a file), "
                   "'-' for raw frames on standard output, or none")
        ->type_name("WHERE")
        ->check(CLI::Validator(
            [](std::string& text) {
                // A CLI11 validator answers with an error text, and an empty answer means the
                // value is accepted.
                return text.empty() ? std::string("give a directory, '-' or none") : "";
            },
            "", "output"));
    app.add_flag("--overwrite", options.overwrite,
                 "Replace the frames of an --output DIR that already holds frame_*.png files "
                 "(they are removed first) and a --video FILE that exists (once the new one "
                 "is whole); without it such a folder or file is refused");
    app.add_option("--video", options.video_path,
                   "Also encode the frames into this video file (needs ffmpeg; a missing "
                   "directory is made), with a video input's sound")
        ->type_name("FILE")
        ->check(non_empty_path_check());
    app.add_option("--fps", options.fps,
                   "Frame rate of --video (default: a video input's own, else 30); a video "
                   "input is resampled to it by the frames' times")
        ->type_name("N")
        ->check(whole_number_check(1, 1000, "a frame rate"));
    // For programs that draw the same avatar elsewhere (a batch of videos on
    // other processes): the folders a run would use, framed for frames of
    // --size, without loading the library.
    app.add_flag("--prepare-avatar", options.prepare_avatar,
                 "Only make the --avatar-dir folders for frames of --size, print the parameter "
                 "text a run would send (one JSON line on standard output) and exit")
        ->needs(app.get_option("--avatar-dir"))
        ->excludes(app.get_option("--input"))
        ->excludes(app.get_option("--output"))
        ->excludes(app.get_option("--video"));

    // CallForHelp derives from ParseError, so its handler must come first; otherwise --help would
    // be reported as a bad argument with code 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        // The search for a mistyped option runs after any parse error, and a match replaces
        // CLI11's own text, which might only name a follow-on problem.
        const std::string mistyped = mistyped_option(app, argc, argv);
        console::message((mistyped.empty() ? std::string(error.what()) : mistyped) +
                         " (see --help)");
        return 2;
    }
    // Recorded here because the values cannot tell: --fps 30 and no --fps both leave 30 in
    // options.fps, and app is gone once this function returns.
    options.size_given = app.count("--size") > 0;
    options.fps_given = app.count("--fps") > 0;
    // A terminal shows the failures and the progress bar; a log file keeps all.
    if (app.count("--log-level") == 0) {
        options.min_log_level = options.log_file.empty() ? kLogFailure : 1;
    }

    // These steps throw HostError for combinations and files that CLI11 cannot judge. Catching it
    // here keeps the promise that a bad argument comes back as code 2 rather than as an exception.
    try {
        apply_sources(app, model_dir, mesh_dir, pendant_dir, params_file, switch_texts, options);
        apply_frames(inputs, output, options);
    } catch (const HostError& error) {
        console::message(error.what());
        return 2;
    }
    return -1;
}
