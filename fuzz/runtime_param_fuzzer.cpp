// Fuzzes the runtime parameter text through QXAvatarEntryUpdateRuntimeParam.
//
// Each input gets a fresh entry instance with known directories and a live
// renderer handle. After the text is applied:
//   - the result is 0 or 12;
//   - on 12 nothing has reached the renderer, and a probe frame with new
//     shape words (which re-creates the handle) shows the renderer the same
//     model, mesh and pendant directories as before;
//   - on 0 a model or mesh directory that the probe shows changed must have
//     dropped the handle during the update, and a changed pendant directory
//     must have been loaded into the live handle then (unless the handle was
//     already dropped by the same text).
// Every record the library writes is checked for its form on the way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "entry_harness.h"
#include "fuzz_check.h"

namespace {

using qx_fuzz::Entry;

const char kModel[] = "/fuzz/model";
const char kMesh[] = "/fuzz/mesh";
const char kPendant[] = "/fuzz/pendant";
const char kBaseline[] =
    "{\"model_dir\":\"/fuzz/model\",\"mesh_dir\":\"/fuzz/mesh\",\"pendant_dir\":\"/fuzz/pendant\"}";

struct Frame {
    explicit Frame(int32_t shape2) {
        const int32_t words[3] = {1, 1, shape2};
        std::memcpy(bytes, words, sizeof(words));
        frames[0] = bytes;
    }
    uint8_t bytes[12 + 8] = {};
    void* frames[1];
};

// What a probe frame showed the renderer: the directories of its create and
// the pendant directory loaded into the new handle.
struct Probe {
    bool created = false;
    std::string model, mesh, pendant;
};

Probe ProbeDirectories(void* handle) {
    const int32_t from = qxd_call_count();
    Frame frame(2);
    Entry().DoProcess(handle, nullptr, frame.frames);
    Probe probe;
    const auto calls = qx_fuzz::CallsSince(from);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const int32_t index = from + static_cast<int32_t>(i);
        if (calls[i].kind == QXD_CREATE) {
            probe.created = true;
            probe.model = qx_fuzz::CreateModelDir(index);
            probe.mesh = qx_fuzz::CreateMeshDir(index);
        } else if (calls[i].kind == QXD_LOAD_ASSET && probe.created) {
            probe.pendant = qxd_call_dir(index);
        }
    }
    return probe;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Entry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qxd_reset();
    const int32_t live_before = qxd_live_handle_count();
    const std::vector<char> init = qx_fuzz::MakeInitRecord("fuzz");
    void* handle = nullptr;
    FUZZ_CHECK(Entry().Init(init.data(), &handle) == 0 && handle != nullptr, "Init failed");
    FUZZ_CHECK(Entry().UpdateRuntimeParam(handle, kBaseline) == 0, "baseline text refused");
    Frame first(1);
    FUZZ_CHECK(Entry().DoProcess(handle, nullptr, first.frames) == 0, "first frame failed");

    // The library reads the text up to its first NUL, as a host's C string.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int32_t from = qxd_call_count();
    qx_fuzz::ResetLogTally();
    const int32_t result = Entry().UpdateRuntimeParam(handle, text.c_str());
    FUZZ_CHECK(result == 0 || result == 12, "result %d", result);

    bool destroyed = false;
    std::string loaded_pendant;
    bool loaded = false;
    const auto calls = qx_fuzz::CallsSince(from);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == QXD_DESTROY) destroyed = true;
        if (calls[i].kind == QXD_LOAD_ASSET) {
            loaded = true;
            loaded_pendant = qxd_call_dir(from + static_cast<int32_t>(i));
        }
        FUZZ_CHECK(calls[i].kind == QXD_DESTROY || calls[i].kind == QXD_LOAD_ASSET,
                   "an update made renderer call kind %d", calls[i].kind);
    }
    if (result == 12) {
        FUZZ_CHECK(calls.empty(), "a refused text reached the renderer");
        FUZZ_CHECK(qx_fuzz::Tally().failures >= 1, "a refused text was not logged at level 3");
    }

    const Probe probe = ProbeDirectories(handle);
    if (result == 12) {
        FUZZ_CHECK(probe.created, "no handle after a refused text");
        FUZZ_CHECK(probe.model == kModel && probe.mesh == kMesh && probe.pendant == kPendant,
                   "a refused text changed the directories: model '%s' mesh '%s' pendant '%s'", probe.model.c_str(),
                   probe.mesh.c_str(), probe.pendant.c_str());
    } else if (probe.created) {
        FUZZ_CHECK(destroyed || (probe.model == kModel && probe.mesh == kMesh),
                   "model or mesh directory changed without dropping the handle");
        FUZZ_CHECK(probe.pendant == kPendant || destroyed || (loaded && loaded_pendant == probe.pendant),
                   "pendant directory changed to '%s' without a load into the live handle", probe.pendant.c_str());
    } else {
        // No handle could be made: only a model or mesh directory that is
        // empty or too long for the create block explains that, and such a
        // change dropped the handle.
        FUZZ_CHECK(destroyed, "no handle after an update that kept model and mesh");
    }

    FUZZ_CHECK(Entry().Uninit(handle) == 0, "Uninit failed");
    FUZZ_CHECK(qxd_live_handle_count() == live_before, "a renderer handle outlived its instance");
    FUZZ_CHECK(qxd_fault_count() == 0, "the entry misused the renderer");
    // Drop the recorded calls now: memory still held at the end of an input
    // makes libFuzzer run a full leak scan after it.
    qxd_reset();
    return 0;
}
