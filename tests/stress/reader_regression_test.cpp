// Replays the inputs of the renderer-reader fuzz targets in the normal suite:
// their seeds and every input that once broke a promise of a reader
// (fuzz/regressions/<target>/), through the same checks the fuzzers make.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader_checks.h"

namespace {

// A directory that cannot be opened yields an empty list, the same as an empty directory;
// ReplayTarget notices only when both of its directories yield nothing. Paths come in readdir
// order, which is not sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

// Binary mode keeps CR LF pairs and other raw bytes as stored, so a check sees exactly the saved
// input.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A check returns an empty string when the input passes and the fault's text otherwise. EXPECT_EQ
// does not stop the loop, so one run reports every failing file.
template <typename Check>
void ReplayTarget(const std::string& target, Check check) {
    int replayed = 0;
    for (const char* kind : {"seeds", "regressions"}) {
        for (const std::string& file : FilesIn(std::string(QX_FUZZ_DIR) + "/" + kind + "/" + target)) {
            EXPECT_EQ("", check(ReadFile(file))) << file;
            ++replayed;
        }
    }
    // Without this, a wrong path or missing directory would replay nothing and still pass.
    EXPECT_GT(replayed, 0) << "no inputs for " << target;
}

TEST(ReaderRegressions, ConfigIniInputsKeepTheirPromises) {
    ReplayTarget("avatar_config", qx_fuzz::CheckAvatarConfigText);
}

TEST(ReaderRegressions, ParamsJsonInputsKeepTheirPromises) {
    ReplayTarget("pendant_params", qx_fuzz::CheckPendantParamsText);
}

TEST(ReaderRegressions, GltfInputsKeepTheirPromises) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/qx_gltf_replay.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    ReplayTarget("gltf_loader", [&](const std::string& bytes) { return qx_fuzz::CheckGltfBytes(bytes, dir); });
    rmdir(dir.c_str());
}

#if QX3D_WITH_TRACKING
TEST(ReaderRegressions, LandmarkModelInputsKeepTheirPromises) {
    ReplayTarget("landmark_model", qx_fuzz::CheckLandmarkModelBytes);
}
#endif

}  // namespace
