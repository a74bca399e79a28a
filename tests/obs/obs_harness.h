// libobs started headless for the filter's tests (under Xvfb, OpenGL through
// Mesa): an asynchronous test source that outputs the frames a test makes, a
// probe filter after the avatar filter that keeps what reaches it, the
// composited output read back as RGBA, and OBS's log kept for reading.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <obs.h>

namespace obs_test {

// Started by main() before the tests; false with *error when OBS cannot start.
bool start_obs(uint32_t width, uint32_t height, const std::string& module_file, std::string* error);
// Returns the number of memory leaks libobs counts after its shutdown.
long stop_obs();

struct Rgba {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows tightly packed
};

// A frame in one of OBS's formats, owned by the test.
struct SourceFrame {
    video_format format = VIDEO_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> planes[3];
    uint32_t linesize[3] = {0, 0, 0};
    uint64_t timestamp = 0;
    bool full_range = false;
    // The frame as obs_source_output_video takes it (pointing into planes).
    obs_source_frame view() const;
};

// rgba converted to format (NV12, I420, YUY2, BGRA or RGBA) as a camera or
// a decoder would hand it (BT.709, limited range for YUV), through OBS's
// own conversion.
SourceFrame make_source_frame(const Rgba& rgba, video_format format, uint64_t timestamp);
// A frame in OBS's format converted to RGBA as the filter converts it.
Rgba to_rgba(const obs_source_frame& frame);

// What the probe filter saw last.
struct ProbeSeen {
    uint64_t count = 0;  // frames seen so far
    uint64_t timestamp = 0;
    SourceFrame frame;
};

// The test source with the avatar filter and the probe on it, shown in
// output channel 0 while it lives.
class FilteredSource {
public:
    explicit FilteredSource(obs_data_t* filter_settings);
    ~FilteredSource();
    FilteredSource(const FilteredSource&) = delete;
    FilteredSource& operator=(const FilteredSource&) = delete;

    void output(const SourceFrame& frame);
    void update_filter(obs_data_t* settings);
    ProbeSeen probe() const;
    // The status text the filter's properties show, and whether it is an error.
    std::string status(bool* is_error) const;
    obs_source_t* filter() const { return filter_; }
    obs_source_t* source() const { return source_; }

private:
    obs_source_t* source_ = nullptr;
    obs_source_t* filter_ = nullptr;
    obs_source_t* probe_ = nullptr;
};

// The latest composited output frame and how many came so far.
Rgba latest_output(uint64_t* count);
// OBS's log since the start.
std::vector<std::string> log_lines();

// Polls until condition holds or seconds pass; true when it held.
bool wait_for(const std::function<bool()>& condition, double seconds);

}  // namespace obs_test
