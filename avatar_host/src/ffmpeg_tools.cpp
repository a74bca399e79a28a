/*
 * Runs ffprobe to learn a video's size, rate and streams, and turns the error output of child
 * processes into short messages. probe_video_file() checks that the program exists, starts it,
 * reads its output to the end, collects its exit code and errors, and only then parses the text.
 * The error helpers take any ChildProcess and use up its errors file, so the text can be fetched
 * once per child.
 */
#include "ffmpeg_tools.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host_error.h"

void require_ffmpeg_program(const std::string& option, const std::string& program) {
    if (host_platform::find_on_path(program).empty()) {
        throw HostError(option + ": " + program + " is not installed (not on PATH); install "
                        "ffmpeg (apt-get install ffmpeg), which brings ffmpeg and ffprobe");
    }
}

std::string read_child_errors(host_platform::ChildProcess& child) {
    // Also the path of a second call, since the first one closes the file and sets the pointer to
    // null.
    if (child.errors == nullptr) return "";
    constexpr size_t kKept = 16384;
    std::string text;
    if (std::fseek(child.errors, 0, SEEK_SET) == 0) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, child.errors)) > 0) {
            text.append(chunk, n);
            // Only the end matters; a chatty child must not fill memory.
            if (text.size() > 4 * kKept) text.erase(0, text.size() - kKept);
        }
    }
    std::fclose(child.errors);
    child.errors = nullptr;
    if (text.size() > kKept) text.erase(0, text.size() - kKept);
    return text;
}

std::string ffmpeg_error_tail(host_platform::ChildProcess& child, size_t max_lines) {
    const std::string text = read_child_errors(child);
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    std::string tail;
    // With 5 lines and max_lines 3 this starts at index 2. The comparison keeps the unsigned
    // subtraction from wrapping when there are fewer lines.
    for (size_t i = lines.size() > max_lines ? lines.size() - max_lines : 0; i < lines.size(); ++i) {
        tail += (tail.empty() ? "" : "; ") + lines[i];
    }
    return tail.empty() ? "no message" : tail;
}

std::string ffmpeg_file_url(const std::string& path) {
    return "file:" + path;
}

VideoFacts parse_probe_output(const std::string& text) {
    VideoFacts facts;
    bool in_video = false, have_video = false;
    int rotation = 0;
    std::string average_rate, base_rate;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // ffprobe.exe ends its lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "codec_type") {
            // A second video stream turns this off again, so its size cannot replace the first
            // one's. This relies on codec_type coming before the other keys of its stream.
            in_video = value == "video" && !have_video;
            if (in_video) have_video = true;
            if (value == "audio") facts.has_audio = true;
        } else if (!in_video) {
            continue;
        } else if (key == "width") {
            // Text that is not a number, such as "N/A", gives 0, which probe_video_file() rejects.
            facts.width = std::atoi(value.c_str());
        } else if (key == "height") {
            facts.height = std::atoi(value.c_str());
        } else if (key == "avg_frame_rate") {
            average_rate = value;
        } else if (key == "r_frame_rate") {
            base_rate = value;
        } else if (key == "rotation" || key == "TAG:rotate") {
            rotation = std::atoi(value.c_str());
        }
    }
    // An average of "0/0" means ffprobe could not tell; the base rate then.
    auto usable = [](const std::string& rate) {
        return !rate.empty() && rate[0] != '0' && rate.find("/0") == std::string::npos;
    };
    facts.frame_rate = usable(average_rate) ? average_rate : usable(base_rate) ? base_rate : "";
    // Brings negative angles into range: -90 gives -90 + 180 = 90 and swaps, 270 gives 90 and
    // swaps, 180 gives 0 and does not.
    if ((rotation % 180 + 180) % 180 == 90) std::swap(facts.width, facts.height);
    return facts;
}

VideoFacts probe_video_file(const std::string& path) {
    require_ffmpeg_program("--input", "ffprobe");
    const std::vector<std::string> argv = {
        "ffprobe", "-v", "error", "-show_entries",
        "stream=codec_type,width,height,avg_frame_rate,r_frame_rate:stream_tags=rotate:"
        "stream_side_data=rotation",
        "-of", "default=noprint_wrappers=1", "-i", ffmpeg_file_url(path)};
    host_platform::ChildProcess child;
    std::string error;
    if (!host_platform::start_child(argv, host_platform::ChildPipe::FromOutput, child, error)) {
        throw HostError("--input: cannot start ffprobe: " + error);
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, child.pipe)) > 0) text.append(chunk, n);
    const int code = host_platform::finish_child(child);
    // Fetched before the exit code is tested because this call also closes the errors file, which
    // is needed after a success too.
    const std::string tail = ffmpeg_error_tail(child);
    if (code != 0) {
        throw HostError("--input: " + path + ": ffprobe cannot read it: " + tail);
    }
    VideoFacts facts = parse_probe_output(text);
    // Both sizes stay 0 when no video stream was listed, so this covers that case as well as
    // unreadable sizes.
    if (facts.width <= 0 || facts.height <= 0) {
        throw HostError("--input: " + path + ": no video stream in it");
    }
    return facts;
}
