// The baselines of bench_binding.py, as C loops: a steady-state frame through
// QXAvatarEntryDoProcess called directly, and the same with the two memcpys
// of the frame that the binding's copy path makes. Each returns the seconds
// per iteration; the GIL is released while a loop runs.
#include <pybind11/pybind11.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "entry_loader/entry_library.h"
#include "frame_record.h"

namespace py = pybind11;

namespace {

class BareEntry {
public:
    BareEntry(const std::string& library_path, int32_t height, int32_t width, int32_t channels)
        : library_(entry_loader::load_entry_library(library_path)),
          bytes_(static_cast<std::size_t>(height) * width * channels),
          record_(bytes_) {
        std::array<char, 1024> init{};
        if (library_.init(init.data(), &handle_) != 0) throw std::runtime_error("init failed");
        library_.update_runtime_param(handle_, R"({"model_dir":"/m","mesh_dir":"/mesh"})");
        record_.set_shape(height, width, channels);
        frames_[0] = record_.record();
        library_.do_process(handle_, nullptr, frames_);  // creates the renderer handle
    }
    ~BareEntry() { library_.uninit(handle_); }

    double process(int64_t iterations) {
        py::gil_scoped_release unlocked;
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < iterations; ++i) library_.do_process(handle_, nullptr, frames_);
        return seconds_since(start) / static_cast<double>(iterations);
    }

    // outside: the caller's frame (the same NumPy array the copy path gets).
    double process_with_copies(py::buffer frame, int64_t iterations) {
        py::buffer_info outside = frame.request(true);
        if (static_cast<std::size_t>(outside.size) != bytes_) throw py::value_error("frame size");
        auto* pixels = static_cast<uint8_t*>(outside.ptr);
        py::gil_scoped_release unlocked;
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < iterations; ++i) {
            std::memcpy(record_.pixels(), pixels, bytes_);
            library_.do_process(handle_, nullptr, frames_);
            std::memcpy(pixels, record_.pixels(), bytes_);
        }
        return seconds_since(start) / static_cast<double>(iterations);
    }

private:
    static double seconds_since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    const entry_loader::EntryLibrary& library_;
    void* handle_ = nullptr;
    std::size_t bytes_;
    qx_py::FrameRecord record_;
    void* frames_[1] = {nullptr};
};

}  // namespace

PYBIND11_MODULE(_qx_avatar_bench, module) {
    py::class_<BareEntry>(module, "BareEntry")
        .def(py::init<const std::string&, int32_t, int32_t, int32_t>())
        .def("process", &BareEntry::process)
        .def("process_with_copies", &BareEntry::process_with_copies);
}
