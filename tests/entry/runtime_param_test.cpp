// Runtime parameter texts: what parses, what is stored, and what the
// renderer handle goes through.
#include <gtest/gtest.h>

#include "entry_fixture.h"

namespace qx_test {
namespace {

// Feeds parameter texts to an entry handle and checks the result code, the renderer calls, the log
// records and the directories kept afterwards. The stored directories are not readable directly,
// so StoredDirs sends a frame of a new shape and reads them from the renderer creation this
// forces; Dirs holds the three values for comparison. That readback clears the recorded calls and
// makes new ones, so checks on what a text did must come before it. StartLive brings the handle to
// a known state with a live renderer.
struct Dirs {
    std::string model, mesh, pendant;
    bool operator==(const Dirs& o) const { return model == o.model && mesh == o.mesh && pendant == o.pendant; }
};

// Lets gtest print the three directories when a comparison fails, instead of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const Dirs& d) {
    return os << "{model:" << d.model << " mesh:" << d.mesh << " pendant:" << d.pendant << "}";
}

class RuntimeParamTest : public EntryTest {
protected:
    // Directories "/m", "/s", "/p" and a live handle for frames of 2x2x3.
    void StartLive() {
        // The directories must be set before the frame, because processing one without a model
        // directory creates no renderer and returns -1.
        SetDirs("/m", "/s", "/p");
        FrameRecord frame(2, 2, 3, 12);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(0, Process(frame));
        // Drops the calls and records of the setup, so that later counts belong to the text under
        // test alone.
        ForgetSoFar();
    }

    // The stored directories, as the next creation hands them to the
    // renderer: a frame of another shape forces one.
    Dirs StoredDirs() {
        // Static, so no width is used twice in one process: the first readback uses 2x11x3, 66
        // bytes, and none can match the 2x2 frames of the tests.
        static int32_t width = 10;
        ++width;
        FrameRecord frame(2, width, 3, static_cast<std::size_t>(2 * width * 3));
        ForgetSoFar();
        EXPECT_EQ(0, Process(frame));
        Dirs stored;
        const int32_t n = qxd_call_count();
        for (int32_t i = 0; i < n; ++i) {
            // The create block carries the mesh directory at offset 0 and the model directory at
            // 2048, each read up to its first NUL.
            if (const uint8_t* block = qxd_call_create_block(i)) {
                stored.mesh = reinterpret_cast<const char*>(block);
                stored.model = reinterpret_cast<const char*>(block + 2048);
            }
            // The pendant is not in the create block but comes from the load call; without one it
            // stays empty.
            if (const char* dir = qxd_call_dir(i)) stored.pendant = dir;
        }
        return stored;
    }

    // Calls that carry no directory return null and are skipped, while an empty directory is kept,
    // so {""} (loaded with an empty name) differs from {} (nothing loaded).
    std::vector<std::string> LoadedDirs() const {
        std::vector<std::string> dirs;
        const int32_t n = qxd_call_count();
        for (int32_t i = 0; i < n; ++i) {
            if (const char* dir = qxd_call_dir(i)) dirs.push_back(dir);
        }
        return dirs;
    }
};

TEST_F(RuntimeParamTest, TextsAndTheirEffects) {
    // 999 wrappers around "{}" put the innermost object 999 levels below the top, the deepest
    // nesting in the table that is accepted; one more wrapper gives 12.
    const std::string nested_999 = [] {
        std::string s;
        for (int i = 0; i < 999; ++i) s += "{\"x\":";
        s += "{}";
        for (int i = 0; i < 999; ++i) s += "}";
        return s;
    }();
    const std::string nested_1000 = "{\"x\":" + nested_999 + "}";
    const std::string arrays_1000 = std::string(1000, '[') + "1" + std::string(1000, ']');

    // The same values StartLive sets, so a case that expects start expects nothing to have
    // changed.
    const Dirs start{"/m", "/s", "/p"};
    // A changed model or mesh directory destroys the renderer once, even when both change. A
    // changed pendant alone is loaded into the live renderer; together with a model change it is
    // only stored, because that renderer is going away. Values are compared as text, so "/m/" and
    // "/M" both differ from "/m".
    struct Case {
        const char* what;
        std::string text;
        // 0 for an object or null, even when nothing in it is used: unknown keys and values that
        // are not strings are passed over. Anything after the first complete object is ignored.
        // When a key appears twice the later value counts, so "/x" followed by "/m" leaves "/m"
        // unchanged and destroys nothing.
        int32_t result;
        int destroys;                     // renderer handles destroyed by the call
        std::vector<std::string> loaded;  // pendant directories loaded into the live handle
        Dirs after;
    } cases[] = {
        {"empty object", "{}", 0, 0, {}, start},
        {"no known key", R"({"other":"/x","nested":{"model_dir":"/x"}})", 0, 0, {}, start},
        {"null literal", "null", 0, 0, {}, start},
        {"same values", R"({"model_dir":"/m","mesh_dir":"/s","pendant_dir":"/p"})", 0, 0, {}, start},
        {"model case differs", R"({"model_dir":"/M"})", 0, 1, {}, {"/M", "/s", "/p"}},
        {"model trailing slash", R"({"model_dir":"/m/"})", 0, 1, {}, {"/m/", "/s", "/p"}},
        {"mesh changes", R"({"mesh_dir":"/s2"})", 0, 1, {}, {"/m", "/s2", "/p"}},
        {"model and mesh change", R"({"model_dir":"/m2","mesh_dir":"/s2"})", 0, 1, {}, {"/m2", "/s2", "/p"}},
        {"pendant changes", R"({"pendant_dir":"/p2"})", 0, 0, {"/p2"}, {"/m", "/s", "/p2"}},
        {"pendant emptied", R"({"pendant_dir":""})", 0, 0, {""}, {"/m", "/s", ""}},
        {"model and pendant", R"({"pendant_dir":"/p2","model_dir":"/m2"})", 0, 1, {}, {"/m2", "/s", "/p2"}},
        {"model null", R"({"model_dir":null})", 0, 0, {}, start},
        {"model number", R"({"model_dir":5})", 0, 0, {}, start},
        {"model true", R"({"model_dir":true})", 0, 0, {}, start},
        {"model array", R"({"model_dir":["/x"]})", 0, 0, {}, start},
        {"model object", R"({"model_dir":{"a":"/x"}})", 0, 0, {}, start},
        {"comments around members",
         "// lead\n{ /* a */ \"model_dir\" : /* b */ \"/m2\" /* c */, // d\n \"mesh_dir\":\"/s\" } // tail",
         0,
         1,
         {},
         {"/m2", "/s", "/p"}},
        {"object then another", R"({"model_dir":"/m2"} {"model_dir":"/m3"})", 0, 1, {}, {"/m2", "/s", "/p"}},
        {"object then words", R"({"model_dir":"/m2"} stray words)", 0, 1, {}, {"/m2", "/s", "/p"}},
        {"object then open comment", R"({"model_dir":"/m2"} /* never closed)", 0, 1, {}, {"/m2", "/s", "/p"}},
        {"member twice", R"({"model_dir":"/x","model_dir":"/m"})", 0, 0, {}, start},
        {"member twice, later differs", R"({"model_dir":"/m","model_dir":"/m2"})", 0, 1, {}, {"/m2", "/s", "/p"}},
        {"key with a NUL inside", R"({"model_dir\u0000x":"/x","mesh_dir\u0000":"/x"})", 0, 0, {}, start},
        // Stored whole, so it differs from "/m"; the create block is read as a C text.
        {"value with a NUL inside", R"({"model_dir":"/m\u0000x"})", 0, 1, {}, start},
        {"key in other case", R"({"Model_dir":"/x","MODEL_DIR":"/x"})", 0, 0, {}, start},
        {"key written with escapes", R"({"model\u005fdir":"/m2"})", 0, 1, {}, {"/m2", "/s", "/p"}},
        {"escaped slash", R"({"model_dir":"\/m2"})", 0, 1, {}, {"/m2", "/s", "/p"}},
        {"unicode escape", R"({"model_dir":"/caf\u00e9"})", 0, 1, {}, {"/caf\xC3\xA9", "/s", "/p"}},
        {"backslash before n", R"({"model_dir":"C:\new"})", 0, 1, {}, {"C:\new", "/s", "/p"}},
        {"doubled backslashes", R"({"model_dir":"C:\\avatar\\m"})", 0, 1, {}, {"C:\\avatar\\m", "/s", "/p"}},
        {"raw tab in a string", "{\"model_dir\":\"/m\t2\"}", 0, 1, {}, {"/m\t2", "/s", "/p"}},
        {"999 levels below the top", nested_999, 0, 0, {}, start},
        // Unusable texts: 12, and nothing changes.
        {"empty text", "", 12, 0, {}, start},
        {"only spaces", "   ", 12, 0, {}, start},
        {"only a comment", "/* nothing */", 12, 0, {}, start},
        {"missing brace", R"({"model_dir":"/m2")", 12, 0, {}, start},
        {"bad escape", R"({"model_dir":"C:\Avatar"})", 12, 0, {}, start},
        {"comment before colon", R"({"model_dir" /* x */ : "/m2"})", 12, 0, {}, start},
        {"byte-order mark", "\xEF\xBB\xBF{\"model_dir\":\"/m2\"}", 12, 0, {}, start},
        {"trailing comma", R"({"model_dir":"/m2",})", 12, 0, {}, start},
        {"top-level array", R"(["/m2"])", 12, 0, {}, start},
        {"top-level string", R"("/m2")", 12, 0, {}, start},
        {"top-level number", "42", 12, 0, {}, start},
        {"top-level true", "true", 12, 0, {}, start},
        {"top-level false", "false", 12, 0, {}, start},
        {"1000 levels of objects", nested_1000, 12, 0, {}, start},
        {"1000 levels of arrays", arrays_1000, 12, 0, {}, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run for each case, so no case depends on what the one before it stored.
        StartLive();
        EXPECT_EQ(c.result, Update(c.text));
        // These counts have to be taken before StoredDirs, which forgets the calls and forces a
        // creation itself.
        EXPECT_EQ(c.destroys, qxd_count_of(QXD_DESTROY));
        EXPECT_EQ(0, qxd_count_of(QXD_CREATE)) << "a parameter text never creates a handle";
        EXPECT_EQ(c.loaded, LoadedDirs());

        const std::vector<CapturedRecord> records = CapturedRecords();
        if (c.result == 12) {
            ASSERT_EQ(1u, records.size());
            EXPECT_EQ(3, records[0].level);
            const std::string message = SplitRecord(records[0].text).message;
            EXPECT_EQ(0u, message.rfind("parse the usr data failed, usr_data:", 0));
        } else {
            // Only a pendant change writes a record.
            for (const CapturedRecord& r : records) {
                EXPECT_EQ(0u, SplitRecord(r.text).message.rfind("update pendant dir:", 0));
            }
        }
        // Comes last because it replaces the renderer and clears the captured records.
        EXPECT_EQ(c.after, StoredDirs());
    }
}

TEST_F(RuntimeParamTest, UnparsableTextIsLoggedWhole) {
    // The value has no quotes, which makes the text unparsable, and the percent sign must reach
    // the log unchanged.
    const std::string text = "{\"model_dir\": 100% broken";
    EXPECT_EQ(12, Update(text));
    const std::vector<CapturedRecord> records = CapturedRecords();
    ASSERT_EQ(1u, records.size());
    const RecordFields f = SplitRecord(records[0].text);
    EXPECT_EQ("QX_AVATAR_RC::QXAvatarRemoteEntryImpl::UpdateRuntimeParam", f.function);
    EXPECT_EQ("parse the usr data failed, usr_data:" + text, f.message);
}

TEST_F(RuntimeParamTest, SameTextTwiceTouchesNothingTheSecondTime) {
    const std::string text = ParamText("/m", "/s", "/p");
    EXPECT_EQ(0, Update(text));
    // The first call may change directories and log; only what the second call does is counted.
    ForgetSoFar();
    EXPECT_EQ(0, Update(text));
    EXPECT_EQ(0, qxd_call_count());
    EXPECT_TRUE(CapturedRecords().empty());
}

TEST_F(RuntimeParamTest, PendantChangeWithoutAHandleIsOnlyLoggedAndLoadedAtCreation) {
    ForgetSoFar();
    EXPECT_EQ(0, Update(R"({"pendant_dir":"/hat"})"));
    // No frame has been processed yet, so there is no renderer to load the pendant into.
    EXPECT_EQ(0, qxd_call_count());
    EXPECT_EQ((std::vector<std::string>{"update pendant dir:/hat"}), CapturedMessages());
    // Keeps the pendant and adds the model and mesh directories that the creation needs.
    SetDirs("/m", "/s", "/hat");
    FrameRecord frame(2, 2, 3, 12);
    ASSERT_EQ(0, Process(frame));
    EXPECT_EQ((std::vector<std::string>{"/hat"}), LoadedDirs());
}

TEST_F(RuntimeParamTest, ModelAndPendantTogetherLoadTheNewPendantAtTheNextCreation) {
    StartLive();
    EXPECT_EQ(0, Update(R"({"model_dir":"/m2","pendant_dir":"/glasses"})"));
    // No load is made on the old renderer, yet the pendant change is still logged.
    EXPECT_EQ((std::vector<int32_t>{QXD_DESTROY}), CallKinds());
    EXPECT_EQ((std::vector<std::string>{"update pendant dir:/glasses"}), CapturedMessages());

    ForgetSoFar();
    FrameRecord frame(2, 2, 3, 12);
    ASSERT_EQ(0, Process(frame));
    // The pendant is loaded after the creation and before the first render, so the first frame
    // already shows it.
    EXPECT_EQ((std::vector<int32_t>{QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER}), CallKinds());
    EXPECT_EQ((std::vector<std::string>{"/glasses"}), LoadedDirs());
}

TEST_F(RuntimeParamTest, FailedPendantLoadIsNotRetriedForTheSameDirectory) {
    StartLive();
    // Makes the next asset load in the double return 3.
    qxd_push_result(QXD_LOAD_ASSET, 3);
    // The update still returns 0: the failed load appears only in the log, and the directory is
    // stored all the same.
    EXPECT_EQ(0, Update(R"({"pendant_dir":"/broken"})"));
    EXPECT_EQ((std::vector<std::string>{"load asset /broken failed, qx_ret:3", "update pendant dir:/broken"}),
              CapturedMessages());
    ForgetSoFar();
    EXPECT_EQ(0, Update(R"({"pendant_dir":"/broken"})"));
    // The stored value already equals "/broken", so the text counts as no change and no load is
    // tried.
    EXPECT_EQ(0, qxd_call_count());
    EXPECT_TRUE(CapturedRecords().empty());
}

TEST_F(RuntimeParamTest, EmptyModelDirectoryDropsTheHandleAndStopsCreation) {
    StartLive();
    // An empty directory is a valid new value: it differs from "/m", so the call succeeds and the
    // renderer is destroyed.
    EXPECT_EQ(0, Update(R"({"model_dir":""})"));
    EXPECT_EQ(1, qxd_count_of(QXD_DESTROY));
    FrameRecord frame(2, 2, 3, 12);
    EXPECT_EQ(-1, Process(frame));
    // The second record since StartLive cleared the capture; the message is compared letter for
    // letter.
    EXPECT_EQ("confirm avatar, but model_dir is emptry", CapturedMessages().at(1));
    // Setting the model directory again is enough to recover, as the mesh and pendant directories
    // are still stored.
    EXPECT_EQ(0, Update(R"({"model_dir":"/m"})"));
    EXPECT_EQ(0, Process(frame));
}

TEST_F(RuntimeParamTest, NullTextIsRefusedWithTwelve) {
    StartLive();
    // Calls the entry directly, since a std::string cannot carry a null pointer.
    EXPECT_EQ(12, Entry().UpdateRuntimeParam(handle_, nullptr));
    const std::vector<CapturedRecord> records = CapturedRecords();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(3, records[0].level);
    // A refused text leaves the live renderer alone; this is checked before the readback below
    // makes calls of its own.
    EXPECT_EQ(0, qxd_call_count());
    EXPECT_EQ((Dirs{"/m", "/s", "/p"}), StoredDirs());
}

}  // namespace
}  // namespace qx_test
