/*
 * Runs ffprobe as a child process and turns its "key=value" lines into facts about a video, and
 * condenses what a child wrote to its standard error into a short message. A probe builds an
 * argument vector, run_ffprobe() collects the output and the exit code, and the text is then
 * parsed. A child's errors file can be read once: the reader closes it and clears the pointer, so
 * callers keep the text if they need it again.
 */
#include "ffmpeg_tools.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host_error.h"

void require_ffmpeg_program(const std::string& option, const std::string& program) {
    if (host_platform::find_on_path(program).empty()) {
        throw HostError(option + ": " + program +
                        " is not installed (not on PATH); install "
                        "ffmpeg (apt-get install ffmpeg), which brings ffmpeg and ffprobe");
    }
}

std::string read_child_errors(host_platform::ChildProcess& child) {
    // A null file means that there is none or that it was read before, so a second call is
    // harmless and gives "".
    if (child.errors == nullptr) return "";
    constexpr size_t kKept = 16384;
    std::string text;
    // Reading starts at the beginning of the file and stops at its present end, so the child
    // should have ended by now or its last words are missed.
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
    // The loop cuts only once the text passes 64 KiB, which spares moving it for each chunk; this
    // cut brings whatever is left down to 16 KiB.
    if (text.size() > kKept) text.erase(0, text.size() - kKept);
    return text;
}

std::string last_error_lines(const std::string& text, size_t max_lines) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    std::string tail;
    // With 5 lines and max_lines 3 this starts at index 2; with 3 or fewer it starts at 0. The
    // test also keeps the unsigned subtraction from wrapping.
    for (size_t i = lines.size() > max_lines ? lines.size() - max_lines : 0; i < lines.size();
         ++i) {
        tail += (tail.empty() ? "" : "; ") + lines[i];
    }
    return tail;
}

std::string ffmpeg_error_tail(host_platform::ChildProcess& child, size_t max_lines) {
    const std::string tail = last_error_lines(read_child_errors(child), max_lines);
    return tail.empty() ? "no message" : tail;
}

std::string ffmpeg_file_url(const std::string& path) { return "file:" + path; }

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
            // Each codec_type line opens a new stream. Only the first video stream turns in_video
            // on, so the size of a second one, such as a cover picture, does not replace the
            // first. The other keys count only after their stream's codec_type.
            in_video = value == "video" && !have_video;
            if (in_video) have_video = true;
            if (value == "audio") facts.has_audio = true;
        } else if (!in_video) {
            continue;
        } else if (key == "width") {
            facts.width = std::atoi(value.c_str());
        } else if (key == "height") {
            facts.height = std::atoi(value.c_str());
        } else if (key == "avg_frame_rate") {
            average_rate = value;
        } else if (key == "r_frame_rate") {
            base_rate = value;
        } else if (key == "rotation" || key == "TAG:rotate") {
            rotation = std::atoi(value.c_str());
        } else if (key == "sample_aspect_ratio") {
            // "4:3"; "0:1" or "N/A" when the file does not say.
            int width = 0, height = 0;
            if (std::sscanf(value.c_str(), "%d:%d", &width, &height) == 2 && width > 0 &&
                height > 0) {
                facts.aspect_width = width;
                facts.aspect_height = height;
            }
        }
    }
    // An average of "0/0" means ffprobe could not tell; the base rate then.
    auto usable = [](const std::string& rate) {
        // "30000/1001" passes; "0/0" fails on its first character and "25/0" on its zero
        // denominator.
        return !rate.empty() && rate[0] != '0' && rate.find("/0") == std::string::npos;
    };
    facts.frame_rate = usable(average_rate) ? average_rate : usable(base_rate) ? base_rate : "";
    // A quarter turn turns the pixels too: 4:3 ones stand 3:4.
    if ((rotation % 180 + 180) % 180 == 90) {
        // The test brings negative angles into range: -90 gives -90 + 180 = 90 and 270 gives 90,
        // so both swap, while 180 gives 0 and leaves the sides alone.
        std::swap(facts.width, facts.height);
        std::swap(facts.aspect_width, facts.aspect_height);
    }
    return facts;
}

namespace {

// Runs ffprobe with argv; its standard output, or false with error set.
bool run_ffprobe(const std::vector<std::string>& argv, std::string& text, std::string& error) {
    host_platform::ChildProcess child;
    if (!host_platform::start_child(argv, host_platform::ChildPipe::FromOutput, child, error)) {
        error = "cannot start ffprobe: " + error;
        return false;
    }
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, child.pipe)) > 0) text.append(chunk, n);
    // The output has been read to its end before this wait; a child blocked on a full pipe would
    // otherwise never finish.
    const int code = host_platform::finish_child(child);
    // Taken on success as well, because this is what closes the child's errors file.
    const std::string tail = ffmpeg_error_tail(child);
    if (code != 0) {
        error = "ffprobe cannot read it: " + tail;
        return false;
    }
    return true;
}

}  // namespace

int64_t count_video_frames(const std::string& path, std::string& error) {
    // Counting packets needs no decoding, which keeps the check cheap on a long video.
    const std::vector<std::string> argv = {"ffprobe",
                                           "-v",
                                           "error",
                                           "-select_streams",
                                           "v:0",
                                           "-count_packets",
                                           "-show_entries",
                                           "stream=nb_read_packets",
                                           "-of",
                                           "default=noprint_wrappers=1",
                                           ffmpeg_file_url(path)};
    std::string text;
    if (!run_ffprobe(argv, text, error)) return -1;
    // An MPEG-TS file lists its streams twice, under its program and alone.
    const size_t at = text.find("nb_read_packets=");
    // 16 is the length of "nb_read_packets=". The first match is taken, so a stream listed twice
    // is not counted twice.
    return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + 16);
}

VideoFacts probe_video_file(const std::string& path) {
    require_ffmpeg_program("--input", "ffprobe");
    // No stream is selected here, so that audio streams are listed too. Rotation is asked for both
    // as a tag and as side data, since a file may carry it either way.
    const std::vector<std::string> argv = {
        "ffprobe",
        "-v",
        "error",
        "-show_entries",
        "stream=codec_type,width,height,sample_aspect_ratio,avg_frame_rate,r_frame_rate:"
        "stream_tags=rotate:"
        "stream_side_data=rotation",
        "-of",
        "default=noprint_wrappers=1",
        "-i",
        ffmpeg_file_url(path)};
    std::string text, error;
    if (!run_ffprobe(argv, text, error)) throw HostError("--input: " + path + ": " + error);
    VideoFacts facts = parse_probe_output(text);
    // A file with sound alone is read without an error and leaves both sides 0, so it is caught
    // here.
    if (facts.width <= 0 || facts.height <= 0) {
        throw HostError("--input: " + path + ": no video stream in it");
    }
    return facts;
}
