#include "host_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "avatar_setup/avatar_folders.h"
#include "console.h"
#include "entry_loader/entry_library.h"
#include "entry_loader/entry_session.h"
#include "entry_loader/frame_header.h"
#include "entry_loader/library_location.h"
#include "entry_loader/load_error.h"
#include "ffmpeg_tools.h"
#include "frame_sinks.h"
#include "frame_sources.h"
#include "host_error.h"
#include "log_sink.h"
#include "output_paths.h"
#include "platform.h"
#include "progress_bar.h"
#include "timing_stats.h"
#include "wording.h"

using entry_loader::EntryLibrary;
using entry_loader::EntrySession;

namespace {

// Applies when --frames is not given, since a test pattern has no end of its own.
constexpr int64_t kDefaultTestFrames = 90;
// As a shell reports a program that Ctrl-C ended (128 + SIGINT).
constexpr int kInterruptedExitCode = 130;

// Shared by reference between send_params and the frame loop. rendered plus failed is the number
// of do_process calls; refused_params covers the opening parameters and the --switch-at texts
// alike.
struct RunCounters {
    int64_t rendered = 0;
    int64_t failed = 0;
    int64_t refused_params = 0;
};

// Closes the log file last, after the library has stopped logging into it.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Stops the log sink writing once the session has withdrawn it, so that no
// record reaches a closed file.
struct LogSinkStop {
    LogSinkStop() = default;
    LogSinkStop(const LogSinkStop&) = delete;
    LogSinkStop& operator=(const LogSinkStop&) = delete;
    ~LogSinkStop() { configure_log_sink(nullptr, kLogNone); }
};

// The library of --entry, or the one beside the program; a library that
// cannot be found or loaded stops the run (exit code 2).
const EntryLibrary& load_entry(const std::string& entry_path) {
    std::string path = entry_path;
    // Has its own try block because only a failed search gets the hint to give --entry PATH; a
    // path that was given or found but does not load is reported by the block below.
    try {
        if (path.empty()) {
#ifdef AVATAR_HOST_INSTALLED_LIBDIR
            path = entry_loader::entry_library_beside_program(AVATAR_HOST_INSTALLED_LIBDIR);
#else
            path = entry_loader::entry_library_beside_program("");
#endif
        }
    } catch (const entry_loader::LoadError& error) {
        throw HostError(std::string("--entry: ") + error.what() + "; give --entry PATH");
    }
    try {
        return entry_loader::load_entry_library(path);
    } catch (const entry_loader::LoadError& error) {
        throw HostError(std::string("--entry: ") + error.what());
    }
}

struct PreparedInput {
    std::unique_ptr<FrameSource> source;
    FrameFormat format;
    int64_t frame_limit = -1;  // -1: until the input ends
    std::string frame_rate;    // a video input's rate, for --video
    std::string sound_from;    // a video input with sound, for --video
    int aspect_width = 1;      // a video input's pixel shape, for --video
    int aspect_height = 1;
};

PreparedInput prepare_input(const Options& options) {
    PreparedInput input;
    input.format = options.format;
    switch (options.input) {
        case InputKind::TestPattern: {
            int64_t frames = options.frames >= 0 ? options.frames : kDefaultTestFrames;
            input.source = make_test_pattern_source(input.format, frames);
            input.frame_limit = frames;
            break;
        }
        case InputKind::RawStdin:
            if (!options.size_given) {
                console::message("--input -: no --size given, reading frames of " +
                                 std::to_string(input.format.width) + "x" +
                                 std::to_string(input.format.height));
            }
            input.source = make_raw_stream_source(stdin, input.format);
            input.frame_limit = options.frames;
            break;
        case InputKind::PngFiles: {
            std::vector<std::string> files = resolve_png_inputs(options.input_files);
            // With --size every file must have that size; else the first one sets it.
            if (!options.size_given) read_first_png_size(files.front(), input.format);
            if (options.frames >= 0 && static_cast<size_t>(options.frames) < files.size()) {
                files.resize(static_cast<size_t>(options.frames));
            }
            input.frame_limit = static_cast<int64_t>(files.size());
            input.source = make_png_list_source(std::move(files), input.format);
            break;
        }
        case InputKind::VideoFile: {
            const std::string& file = options.input_files.front();
            VideoFacts facts = probe_video_file(file);
            if (!options.size_given) {
                input.format.width = facts.width;
                input.format.height = facts.height;
            }
            if (input.format.width > kMaxSide || input.format.height > kMaxSide) {
                throw HostError("--input: " + file + ": " + std::to_string(facts.width) + "x" +
                                std::to_string(facts.height) + " is larger than " +
                                std::to_string(kMaxSide) + " a side; give --size");
            }
            input.frame_rate = options.fps_given ? std::to_string(options.fps) : facts.frame_rate;
            if (input.frame_rate.empty()) {
                throw HostError("--input: " + file + ": its frame rate is unknown; give --fps N");
            }
            if (facts.has_audio) input.sound_from = file;
            input.aspect_width = facts.aspect_width;
            input.aspect_height = facts.aspect_height;
            input.source =
                make_video_file_source(file, input.format, input.frame_rate, options.size_given);
            input.frame_limit = options.frames;
            break;
        }
    }
    return input;
}

std::unique_ptr<FrameSink> prepare_output(const Options& options, const PreparedInput& input) {
    const FrameFormat& format = input.format;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    switch (options.output) {
        case OutputKind::PngDirectory:
            sinks.push_back(make_png_directory_sink(options.output_dir, format, options.overwrite));
            break;
        case OutputKind::RawStdout:
            if (host_platform::is_terminal(stdout)) {
                throw HostError(
                    "--output -: standard output is a terminal; pipe it into a "
                    "program or a file");
            }
            sinks.push_back(make_raw_stream_sink(stdout, format));
            break;
        case OutputKind::None:
        case OutputKind::Unset:
            break;
    }
    if (!options.video_path.empty()) {
        VideoOutput video{options.video_path,
                          input.frame_rate.empty() ? std::to_string(options.fps) : input.frame_rate,
                          input.sound_from,
                          input.aspect_width,
                          input.aspect_height,
                          options.overwrite};
        sinks.push_back(make_video_sink(video, format));
    }
    return make_sink_group(std::move(sinks));
}

// An empty handle means that no --log was given, and run_host then logs to standard error. Mode
// "wb" discards the contents of an existing log file.
FileHandle open_log(const Options& options) {
    if (options.log_file.empty()) return FileHandle();
    make_parent_directory("--log", options.log_file);
    std::FILE* file = host_platform::open_file(options.log_file, "wb");
    if (file == nullptr) {
        throw HostError("--log: cannot write " + options.log_file + ": " + std::strerror(errno));
    }
    return FileHandle(file);
}

void send_params(EntrySession& session, const std::string& what, const std::string& text,
                 RunCounters& counters) {
    int32_t result = session.update_runtime_param(text.c_str());
    if (result != 0) {
        ++counters.refused_params;
        console::message(what + ": the library refused the parameter text (result " +
                         std::to_string(result) + ")");
    }
}

std::string format_summary(const RunCounters& counters, const TimingSummary& timing) {
    std::string summary = counted(counters.rendered, "frame") + " rendered, " +
                          std::to_string(counters.failed) + " failed";
    // Without a single processed frame there is no time to average, so the timing part is left
    // out.
    if (timing.count > 0) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "; time in QXAvatarEntryDoProcess per frame: mean %.3f ms, median %.3f ms, "
                      "99th percentile %.3f ms",
                      timing.mean_ms, timing.median_ms, timing.p99_ms);
        summary += text;
    }
    return summary;
}

// The entry session, the options (for the --switch-at texts) and the
// counters: what the frame loop works with besides the frames.
struct FrameRun {
    EntrySession& session;
    const Options& options;
    RunCounters& counters;
};

struct LoopEnd {
    int64_t frames = 0;        // frames read (rendered or failed)
    bool interrupted = false;  // stopped by Ctrl-C (or SIGTERM) after the frame in hand
    bool input_cut = false;    // the input ended inside a frame
    std::string input_error;   // why the input failed; the frames before it are written
    std::string output_error;  // why an output is not whole
};

// For standard input that ended inside a frame: when its bytes make whole
// frames of the other pixel format, the frames were likely of that one.
std::string other_format_hint(const FrameFormat& format, int64_t frames, size_t partial_bytes) {
    const uint64_t bytes = static_cast<uint64_t>(frames) * format.byte_count() + partial_bytes;
    const uint64_t other_channels = format.channels == 4 ? 3 : 4;
    const uint64_t other_frame =
        static_cast<uint64_t>(format.width) * format.height * other_channels;
    if (bytes % other_frame != 0) return "";
    return format.channels == 4 ? "; were they RGB frames? give --format rgb"
                                : "; were they RGBA frames? give --format rgba";
}

// Reads, renders and writes every frame; sends each --switch-at text before
// its frame. Nothing here allocates once the first frame is through.
LoopEnd run_frame_loop(const FrameRun& run, PreparedInput& input, FrameSink& sink) {
    // One frame record for the whole run: shape words, then the pixels.
    const FrameFormat& format = input.format;
    std::vector<uint8_t> record =
        entry_loader::make_frame_record(format.height, format.width, format.channels);
    uint8_t* pixels = record.data() + QX_AVATAR_FRAME_BYTES_OFFSET;

    TimingStats timing;
    // Enough for most runs up front; a limit like --frames 1000000000 ("until
    // the stream ends") must not turn into a huge allocation.
    constexpr int64_t kReservedSamples = 1 << 16;
    timing.reserve(static_cast<size_t>(
        input.frame_limit >= 0 && input.frame_limit < kReservedSamples ? input.frame_limit
                                                                       : kReservedSamples));
    ProgressBar progress(input.frame_limit);
    const std::vector<ParamSwitch>& switches = run.options.switches;
    size_t next_switch = 0;
    LoopEnd end;
    int64_t& index = end.frames;

    for (; input.frame_limit < 0 || index < input.frame_limit; ++index) {
        // Checked between frames: the frame in hand is always finished.
        if (host_platform::interrupt_requested()) {
            end.interrupted = true;
            break;
        }
        ReadStatus status = ReadStatus::End;
        try {
            status = input.source->read(pixels, index);
        } catch (const HostError& error) {
            end.input_error = error.what();
            break;
        }
        if (status == ReadStatus::End) break;
        if (status == ReadStatus::Partial) {
            end.input_cut = true;
            console::message("--input -: standard input ended inside frame " +
                             std::to_string(index) + " (" +
                             std::to_string(input.source->partial_bytes) + " of " +
                             counted(static_cast<int64_t>(format.byte_count()), "byte") +
                             "); that frame is not rendered" +
                             other_format_hint(format, index, input.source->partial_bytes));
            break;
        }
        while (next_switch < switches.size() && switches[next_switch].frame == index) {
            const ParamSwitch& change = switches[next_switch++];
            send_params(run.session,
                        "--switch-at " + std::to_string(change.frame) + ":" + change.file,
                        change.text, run.counters);
        }

        auto start = std::chrono::steady_clock::now();
        int32_t result = run.session.process(record.data());
        auto stop = std::chrono::steady_clock::now();
        timing.add(std::chrono::duration<double, std::milli>(stop - start).count());
        if (result == 0) {
            ++run.counters.rendered;
        } else {
            ++run.counters.failed;
        }
        run_following().frame_done();
        // A failed frame is written too (as the library left it), so that
        // the output keeps one frame for every input frame.
        try {
            sink.write(pixels, index);
        } catch (const HostError& error) {
            end.output_error = error.what();
            ++index;
            break;
        }
        progress.update(index + 1);
    }
    progress.finish(index);
    if (end.interrupted) {
        console::message("interrupted: stopping after " + counted(index, "frame") +
                         (run.options.video_path.empty() ? "" : "; closing the video") +
                         " (interrupt again to stop at once)");
    }
    if (end.output_error.empty()) {
        try {
            sink.finish();
        } catch (const HostError& error) {
            end.output_error = error.what();
        }
    }

    for (; next_switch < switches.size(); ++next_switch) {
        const ParamSwitch& change = switches[next_switch];
        console::message("--switch-at " + std::to_string(change.frame) + ":" + change.file +
                         ": not reached, the run had " + counted(index, "frame"));
    }
    console::message(format_summary(run.counters, timing.summarize()) +
                     run_following().summary(run.counters.rendered + run.counters.failed));
    if (!end.input_error.empty()) console::message(end.input_error);
    if (!end.output_error.empty()) console::message(end.output_error);
    return end;
}

// The folders of --avatar FILE, their problems worded after the option they
// concern.
std::unique_ptr<AvatarFolders> make_avatar_folders(const Options& options,
                                                   const FrameFormat& format) {
    try {
        return std::make_unique<AvatarFolders>(options.avatar_file, options.avatar_dir,
                                               format.width, format.height, options.follow_face);
    } catch (const AvatarFolderError& error) {
        const bool kept = error.subject() == AvatarFolderError::Subject::kKeptFolder;
        throw HostError((kept ? "--avatar-dir: " : "--avatar: ") + std::string(error.what()));
    }
}

}  // namespace

int prepare_avatar(const Options& options) {
    const std::unique_ptr<AvatarFolders> avatar = make_avatar_folders(options, options.format);
    entry_loader::AssetDirectories dirs = options.directories;
    dirs.model_dir = avatar->model_dir();
    dirs.mesh_dir = avatar->mesh_dir();
    const std::string line = entry_loader::make_param_text(dirs) + "\n";
    if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        throw HostError("--prepare-avatar: writing standard output failed");
    }
    return 0;
}

int run_host(const Options& options) {
    // Inputs and outputs are checked before the library is loaded, so that a
    // mistake in them costs nothing and gets the plain exit code 2.
    PreparedInput input = prepare_input(options);
    std::unique_ptr<FrameSink> sink = prepare_output(options, input);
    // Kept until the end of the run, after the library has let go of it.
    std::unique_ptr<AvatarFolders> avatar;
    std::string params_text = options.params_text;
    if (!options.avatar_file.empty()) {
        avatar = make_avatar_folders(options, input.format);
        entry_loader::AssetDirectories dirs = options.directories;
        dirs.model_dir = avatar->model_dir();
        dirs.mesh_dir = avatar->mesh_dir();
        params_text = entry_loader::make_param_text(dirs);
    }

    const EntryLibrary& entry = load_entry(options.entry_path);
    FileHandle log_file = open_log(options);
    configure_log_sink(log_file ? log_file.get() : stderr, options.min_log_level);
    console::enable_progress_bar(host_platform::is_terminal(stderr));

    // Uninit on every way out, then the sink withdrawn and stopped.
    LogSinkStop stop_log_sink;
    EntrySession session;
    const int32_t init_result = session.open(entry, &write_log_record, options.custom_param);
    if (!session.is_open()) {
        console::message("QXAvatarEntryInit failed (result " + std::to_string(init_result) + ")");
        return 1;
    }

    RunCounters counters;
    if (options.have_params) send_params(session, "parameters", params_text, counters);
    LoopEnd end = run_frame_loop(FrameRun{session, options, counters}, input, *sink);

    for (const std::string& line : describe_failures(run_failures())) console::message(line);
    if (log_sink_failed()) {
        console::message(
            "--log: writing records to " +
            (options.log_file.empty() ? std::string("standard error") : options.log_file) +
            " failed; some are missing");
        return 1;
    }
    if (end.interrupted) return kInterruptedExitCode;
    // An input that gives not even one frame is unreadable (exit code 2).
    // Once frames flow, what goes wrong is exit code 1: the frames that were
    // done are kept, and the message said what is missing.
    if (end.frames == 0 && (end.input_cut || !end.input_error.empty())) return 2;
    return end.input_cut || !end.input_error.empty() || !end.output_error.empty() ||
                   counters.failed > 0 || counters.refused_params > 0 || run_failures().total() > 0
               ? 1
               : 0;
}
