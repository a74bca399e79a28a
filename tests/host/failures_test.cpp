// Failures that do not stop the frames still fail the run: every level-3
// record and every error or warning line of the renderer is counted, listed
// by message in the summary, shown under --log-level error, and gives exit
// code 1.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

constexpr bool kRendererDraws = QX_HOST_TEST_RENDERER_DRAWS != 0;

struct PendantCase {
    const char* name;
    const char* params_json;  // nullptr: no params.json; "FILE": the directory is a file
    const char* renderer_says;
};

void PrintTo(const PendantCase& c, std::ostream* out) { *out << c.name; }

class UnloadablePendant : public HostTest, public ::testing::WithParamInterface<PendantCase> {};

// The frames are drawn without the pendant, as the library lays down, and
// the user is told why, also when only failures are shown.
TEST_P(UnloadablePendant, FailsTheRunAndSaysWhy) {
    if (!kRendererDraws) GTEST_SKIP() << "this build has no drawing renderer";
    const PendantCase& c = GetParam();
    std::string pendant = path("pendant");
    if (std::string(c.params_json != nullptr ? c.params_json : "") == "FILE") {
        write_file("pendant", "not a directory");
    } else {
        std::filesystem::create_directories(pendant);
        if (c.params_json != nullptr) write_file("pendant/params.json", c.params_json);
    }
    ProcessResult r =
        run_default({"--model-dir", Paths::samples + "/model", "--mesh-dir", Paths::samples + "/mesh", "--pendant-dir",
                     pendant, "--size", "32x16", "--frames", "2", "--output", "none", "--log-level", "error"},
                    "", drawing_renderer_env());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("2 frames rendered, 0 failed"), std::string::npos) << r.err;
    // The renderer's own line, shown although the library gives it level 1.
    EXPECT_NE(r.err.find("|qx_avatar:QX3DAvatar|ERROR|load_asset|"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.renderer_says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("avatar_host: the log reported 2 failures:\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("avatar_host:   1 time: load asset " + pendant + " failed"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnloadablePendant,
    ::testing::Values(PendantCase{"NoParamsFile", nullptr, "params.json: No such file or directory"},
                      PendantCase{"MalformedJson", "{\"pendants\": [", "not valid JSON"},
                      PendantCase{"UnknownMember", "{\"pendants\": [], \"colour\": 1}", "unknown member \"colour\""},
                      PendantCase{"MeshMissing", "{\"pendants\": [{\"mesh\": \"gone.glb\"}]}",
                                  "gone.glb: mesh file missing or unreadable"},
                      PendantCase{"FileGivenAsDirectory", "FILE", "Not a directory"}),
    [](const ::testing::TestParamInfo<PendantCase>& info) { return info.param.name; });

// Repeated failures are listed once, with how many times they came, and
// without the time and thread of any one record.
TEST_F(HostTest, SummaryCountsEachDistinctFailure) {
    ProcessResult r = run_with_double({"--params", params_without_model_dir(), "--size", "8x8", "--frames", "3",
                                       "--output", "none", "--log-level", "none"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("avatar_host: the log reported 6 failures:\n"
                         "avatar_host:   3 times: confirm avatar, but model_dir is emptry\n"
                         "avatar_host:   3 times: confirm avatar handle failed, ret:-1\n"),
              std::string::npos)
        << r.err;
}

// A run without a failure record lists nothing and ends with 0.
TEST_F(HostTest, CleanRunListsNoFailures) {
    ProcessResult r = run_with_double(
        {"--model-dir", Paths::model, "--mesh-dir", "x", "--size", "8x8", "--frames", "1", "--output", "none"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("the log reported"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("avatar_host: 1 frame rendered, 0 failed"), std::string::npos) << r.err;
}

// What a host sees when it sets a model but no mesh directory: the library
// creates no renderer handle, so the renderer never gets to read an empty
// mesh directory as the model directory.
TEST_F(HostTest, EmptyMeshDirectoryIsRefusedByTheLibrary) {
    ProcessResult r = run_with_double(
        {"--model-dir", Paths::model, "--mesh-dir", "", "--size", "8x8", "--frames", "1", "--output", "none"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("0 frames rendered, 1 failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("confirm avatar, but mesh dir is empty"), std::string::npos) << r.err;
}

}  // namespace
