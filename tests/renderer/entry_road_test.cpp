// The whole road as a host drives it: the entry library from build/lib,
// loaded by path, with this renderer beside it as its libQX3DAvatar.so.
// Init, parameters, frames, a parameter change that re-creates the renderer
// handle, a pendant change on the live handle, teardown.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "entry_api.h"
#include "qx_avatar_rc_entry.h"
#include "test_support.h"

namespace qx3d_test {
namespace {

std::mutex g_records_lock;
std::vector<std::string> g_records;

void CollectRecord(int32_t, const char* record) {
    std::lock_guard<std::mutex> guard(g_records_lock);
    g_records.emplace_back(record);
}

size_t CountRecords(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_records_lock);
    size_t n = 0;
    for (const std::string& r : g_records) n += r.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::string AllRecords() {
    std::lock_guard<std::mutex> guard(g_records_lock);
    std::string all;
    for (const std::string& r : g_records) all += r + "\n";
    return all;
}

using qx_test::EntryApi;

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A frame record: the three shape words, then the frame bytes.
struct FrameRecord {
    FrameRecord(int width, int height, int channels) : bytes(12 + static_cast<size_t>(width) * height * channels) {
        const int32_t shape[3] = {height, width, channels};
        std::memcpy(bytes.data(), shape, sizeof(shape));
        const std::vector<uint8_t> background = Background(width, height, channels);
        std::memcpy(bytes.data() + 12, background.data(), background.size());
    }
    std::vector<uint8_t> Pixels() const { return {bytes.begin() + 12, bytes.end()}; }
    std::vector<uint8_t> bytes;
};

class EntryRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(qx_test::LoadEntryApi(QX3D_TEST_ENTRY_LIBRARY, &api_, &error)) << error;
        loaded_ = true;
        api_.SetLogCallback(&CollectRecord);
    }
    void TearDown() override {
        if (loaded_) api_.SetLogCallback(nullptr);
    }

    int32_t Process(void* entry, FrameRecord* record) {
        void* frames[1] = {record->bytes.data()};
        return api_.DoProcess(entry, nullptr, frames);
    }

    bool loaded_ = false;
    EntryApi api_;
};

TEST_F(EntryRoadTest, InitParametersFramesRecreationAndTeardown) {
    // The renderer the entry bound is the one in build/lib.
    void* renderer = dlopen("libQX3DAvatar.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(renderer, nullptr) << "the entry library did not bring in a renderer";
    Dl_info where{};
    ASSERT_NE(dladdr(dlsym(renderer, "qx_avatar3d_render"), &where), 0);
    EXPECT_EQ(
        std::filesystem::canonical(where.dli_fname),
        std::filesystem::canonical(std::filesystem::path(QX3D_TEST_ENTRY_LIBRARY).parent_path() / "libQX3DAvatar.so"));
    dlclose(renderer);

    std::vector<uint8_t> init_record(4096, 0);
    std::strcpy(reinterpret_cast<char*>(init_record.data()) + QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET, "renderer road");
    void* entry = nullptr;
    ASSERT_EQ(api_.Init(init_record.data(), &entry), 0);
    ASSERT_NE(entry, nullptr);

    const std::string samples = SamplesDir();
    const std::string params = "{\"model_dir\":" + JsonString(samples + "/model") +
                               ",\"mesh_dir\":" + JsonString(samples + "/mesh") +
                               ",\"pendant_dir\":" + JsonString(samples + "/pendants/hat") + "}";
    ASSERT_EQ(api_.UpdateRuntimeParam(entry, params.c_str()), 0) << AllRecords();

    FrameRecord first(160, 120, 3);
    const int32_t code = Process(entry, &first);
    if (code != 0 && CountRecords("no-egl") > 0) GTEST_SKIP() << "no usable EGL display here";
    ASSERT_EQ(code, 0) << AllRecords();
    EXPECT_NE(first.Pixels(), Background(160, 120, 3)) << "the avatar is drawn into the host's frame";
    EXPECT_EQ(CountRecords("QX3DAvatar|INFO|create_handle|handle"), 1u) << AllRecords();
    EXPECT_EQ(CountRecords("QX3DAvatar|INFO|load_asset|1 pendant(s)"), 1u) << AllRecords();

    FrameRecord second(160, 120, 3);
    ASSERT_EQ(Process(entry, &second), 0);
    EXPECT_EQ(CountRecords("QX3DAvatar|INFO|create_handle|handle"), 1u) << "the same handle goes on";

    // A new mesh directory drops the handle; the next frame creates a new
    // one, which starts the idle motion again at frame 0.
    const std::filesystem::path mesh_copy = std::filesystem::path(QX3D_TEST_SCRATCH_DIR) / "road_mesh";
    std::filesystem::remove_all(mesh_copy);
    std::filesystem::create_directories(mesh_copy);
    std::filesystem::copy_file(samples + "/mesh/sample_avatar.glb", mesh_copy / "sample_avatar.glb");
    ASSERT_EQ(api_.UpdateRuntimeParam(entry, ("{\"mesh_dir\":" + JsonString(mesh_copy.string()) + "}").c_str()), 0);
    EXPECT_EQ(CountRecords("QX3DAvatar|INFO|destroy_handle|handle"), 1u) << AllRecords();
    FrameRecord third(160, 120, 3);
    ASSERT_EQ(Process(entry, &third), 0) << AllRecords();
    EXPECT_EQ(CountRecords("QX3DAvatar|INFO|create_handle|handle"), 2u) << AllRecords();
    EXPECT_EQ(third.Pixels(), first.Pixels()) << "same avatar, same hat, frame 0 again";

    // A new pendant directory goes into the live handle.
    ASSERT_EQ(
        api_.UpdateRuntimeParam(entry, ("{\"pendant_dir\":" + JsonString(samples + "/pendants/glasses") + "}").c_str()),
        0);
    EXPECT_EQ(CountRecords("glasses/params.json"), 1u) << AllRecords();
    FrameRecord fourth(160, 120, 3);
    ASSERT_EQ(Process(entry, &fourth), 0);
    EXPECT_NE(fourth.Pixels(), second.Pixels());

    // Another frame shape re-creates the handle too; RGBA works the same way.
    FrameRecord rgba(96, 128, 4);
    ASSERT_EQ(Process(entry, &rgba), 0) << AllRecords();
    EXPECT_EQ(CountRecords("QX3DAvatar|INFO|create_handle|handle"), 3u) << AllRecords();
    EXPECT_NE(rgba.Pixels(), Background(96, 128, 4));

    // A bad frame fails through the entry and leaves the host's bytes.
    FrameRecord bad(16, 16, 3);
    const int32_t bad_shape[3] = {16, 16, 2};
    std::memcpy(bad.bytes.data(), bad_shape, sizeof(bad_shape));
    const std::vector<uint8_t> before = bad.bytes;
    EXPECT_EQ(Process(entry, &bad), -1);
    EXPECT_EQ(bad.bytes, before);
    EXPECT_GE(CountRecords("QX3DAvatar|ERROR|"), 1u) << AllRecords();

    EXPECT_EQ(api_.Uninit(entry), 0);
    EXPECT_EQ(CountRecords("QX3DAvatar|INFO|destroy_handle|handle"),
              CountRecords("QX3DAvatar|INFO|create_handle|handle"))
        << "every handle is released by the end\n"
        << AllRecords();
}

}  // namespace
}  // namespace qx3d_test
