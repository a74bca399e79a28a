// The frame path: lazy creation of the renderer handle, re-creation on a
// change of shape, pendant loading, in-place rendering and its failures.
#include <gtest/gtest.h>

#include <cstring>

#include "alloc_probe.h"
#include "entry_fixture.h"
#include "trim_probe.h"

namespace qx_test {
namespace {

using Messages = std::vector<std::string>;

// Spells out the default directories of SetDirs; the two must change together.
constexpr char kConfirm[] = "confirm avatar, _cur_model_dir:/assets/model _cur_mesh_dir:/assets/mesh";

class FramePathTest : public EntryTest {
protected:
    // Levels and messages of the records so far, as "L:message".
    Messages LeveledMessages() const {
        Messages out;
        for (const CapturedRecord& r : CapturedRecords()) {
            // A record that breaks off before its message comes out as the level and colon alone,
            // so it fails the comparison instead of vanishing.
            out.push_back(std::to_string(r.level) + ":" + SplitRecord(r.text).message);
        }
        return out;
    }
};

TEST_F(FramePathTest, FirstUsableFrameCreatesLoadsTrimsAndRendersInPlace) {
    SetDirs();
    // Comes after SetDirs so that the create has call index 0, the load 1 and the render 2, as the
    // checks below assume.
    ForgetSoFar();
    const int64_t trims = TrimCalls();
    FrameRecord frame(4, 6, 3, 4 * 6 * 3);
    frame.Fill(10);

    ASSERT_EQ(0, Process(frame));

    EXPECT_EQ((std::vector<int32_t>{QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER}), CallKinds());
    const std::vector<qxd_call> calls = Calls();
    void* const handle = calls[0].handle;
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(nullptr, calls[0].handle_slot);

    // The create block, byte for byte.
    const uint8_t* block = qxd_call_create_block(0);
    ASSERT_NE(nullptr, block);
    // The whole block is compared, so a stray byte in any unused part fails too. The zero fill
    // also supplies the NUL behind each text, which is why the copies below leave it out.
    std::vector<uint8_t> expected(sizeof(AvatarCreateParam), 0);
    std::memcpy(expected.data() + 0, "/assets/mesh", 12);
    std::memcpy(expected.data() + 2048, "/assets/model", 13);
    std::memcpy(expected.data() + 4096, "config.ini", 10);
    const uint32_t one = 1;
    std::memcpy(expected.data() + 4232, &one, 4);
    EXPECT_EQ(expected, std::vector<uint8_t>(block, block + sizeof(AvatarCreateParam)));

    EXPECT_EQ(handle, calls[1].handle);
    EXPECT_STREQ("/assets/pendant", qxd_call_dir(1));
    EXPECT_STREQ("params.json", qxd_call_file_name(1));

    EXPECT_EQ(handle, calls[2].handle);
    // The same pointer as input and output is what makes the rendering in place.
    EXPECT_EQ(frame.bytes(), calls[2].input);
    EXPECT_EQ(frame.bytes(), calls[2].output);
    EXPECT_EQ(7, calls[2].format);
    EXPECT_EQ(4, calls[2].shape0);
    EXPECT_EQ(6, calls[2].shape1);
    EXPECT_EQ(3, calls[2].shape2);
    // The frame was filled with 10 and the double's render marks it, so 11 means one render; 10
    // would mean that none reached these bytes.
    EXPECT_TRUE(frame.AllBytesAre(11)) << "rendered in place, once";

    if (TrimProbeAvailable()) {
        // Compared with the count taken before the frame, because the counter is not reset between
        // tests.
        EXPECT_EQ(trims + 1, TrimCalls());
    }
    EXPECT_EQ((Messages{std::string("1:") + kConfirm, "1:qx_avatar3d_create_handle success",
                        "1:create avatar handle succ", "1:update pendant dir:/assets/pendant"}),
              LeveledMessages());
}

TEST_F(FramePathTest, FailureRowsLogInOrderAndLeaveTheFrameUntouched) {
    struct Row {
        const char* what;
        const char* model;
        const char* mesh;
        // Zero in the rows where an empty directory stops the entry before it asks for a handle;
        // there the value has no effect.
        int32_t create_result;
        // The model directory is checked before the mesh one, so the row with both empty names
        // only the model.
        Messages records;
    } rows[] = {
        {"model empty",
         "",
         "/assets/mesh",
         0,
         {"1:confirm avatar, _cur_model_dir: _cur_mesh_dir:/assets/mesh", "3:confirm avatar, but model_dir is emptry",
          "3:confirm avatar handle failed, ret:-1"}},
        {"both empty",
         "",
         "",
         0,
         {"1:confirm avatar, _cur_model_dir: _cur_mesh_dir:", "3:confirm avatar, but model_dir is emptry",
          "3:confirm avatar handle failed, ret:-1"}},
        {"mesh empty",
         "/assets/model",
         "",
         0,
         {"1:confirm avatar, _cur_model_dir:/assets/model _cur_mesh_dir:", "3:confirm avatar, but mesh dir is empty",
          "3:confirm avatar handle failed, ret:-1"}},
        {"create fails",
         "/assets/model",
         "/assets/mesh",
         7,
         {std::string("1:") + kConfirm, "3:qx_avatar3d_create_handle failed:7",
          "3:confirm avatar handle failed, ret:-1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one instance. None of them obtains a handle, so no row leaves one behind
        // for the next and no destroy is expected.
        SetDirs(row.model, row.mesh, "/assets/pendant");
        ForgetSoFar();
        // A default and not a queued result, since both attempts have to fail. It is set after
        // ForgetSoFar, which would clear it.
        qxd_set_default_result(QXD_CREATE, row.create_result);
        FrameRecord frame(2, 2, 4, 16);
        frame.Fill(5);
        // Tried again on every frame, with the same records.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Each attempt is compared on its own, so a record logged only the first time would
            // show.
            ClearCapturedRecords();
            EXPECT_EQ(-1, Process(frame));
            EXPECT_EQ(row.records, LeveledMessages());
            EXPECT_TRUE(frame.AllBytesAre(5));
        }
        // The last row reaches the create once per attempt, so twice; the others never do.
        EXPECT_EQ(row.create_result != 0 ? 2 : 0, qxd_count_of(QXD_CREATE));
        EXPECT_EQ(0, qxd_count_of(QXD_RENDER));
        EXPECT_EQ(0, qxd_count_of(QXD_DESTROY));
    }
}

TEST_F(FramePathTest, FailedPendantLoadIsLoggedAndTheFrameStillRenders) {
    SetDirs("/assets/model", "/assets/mesh", "");
    ForgetSoFar();
    // Queued for one load only, and after ForgetSoFar, which empties the queue.
    qxd_push_result(QXD_LOAD_ASSET, 9);
    FrameRecord frame(2, 2, 3, 12);
    ASSERT_EQ(0, Process(frame));
    EXPECT_STREQ("", qxd_call_dir(1)) << "an empty pendant directory is passed on";
    // The update record follows the load failure as well, and the frame still returns 0.
    EXPECT_EQ((Messages{"1:confirm avatar, _cur_model_dir:/assets/model _cur_mesh_dir:/assets/mesh",
                        "1:qx_avatar3d_create_handle success", "1:create avatar handle succ",
                        "3:load asset  failed, qx_ret:9", "1:update pendant dir:"}),
              LeveledMessages());
    EXPECT_EQ(1, qxd_count_of(QXD_RENDER));
}

TEST_F(FramePathTest, RenderFailureKeepsTheHandleForTheNextFrame) {
    SetDirs();
    FrameRecord frame(2, 2, 3, 12);
    // Gets the create and the load out of the way, so that the calls and records kept below belong
    // to rendering alone.
    ASSERT_EQ(0, Process(frame));
    ForgetSoFar();
    // One queued failure: the next render returns 5, which the entry logs but reports as -1, and
    // the one after succeeds.
    qxd_push_result(QXD_RENDER, 5);
    frame.Fill(1);
    EXPECT_EQ(-1, Process(frame));
    EXPECT_EQ((Messages{"3:render failed, qx_ret:5"}), LeveledMessages());
    EXPECT_TRUE(frame.AllBytesAre(1));

    ClearCapturedRecords();
    EXPECT_EQ(0, Process(frame));
    EXPECT_TRUE(LeveledMessages().empty());
    const std::vector<qxd_call> renders = Calls(QXD_RENDER);
    ASSERT_EQ(2u, renders.size());
    // The same handle in both renders, together with no create, shows that a failed render does
    // not discard it.
    EXPECT_EQ(renders[0].handle, renders[1].handle);
    EXPECT_EQ(0, qxd_count_of(QXD_CREATE));
}

TEST_F(FramePathTest, AChangeOfAnyOneShapeWordRecreatesTheHandleBeforeTheSameFrameRenders) {
    SetDirs();
    const int32_t base[3] = {8, 6, 3};
    for (int word = 0; word < 3; ++word) {
        SCOPED_TRACE(word);
        // Room for 8 * 6 * 4 = 192 bytes, more than the 144 that the base shape needs.
        FrameRecord first(base[0], base[1], base[2], 8 * 6 * 4);
        // From the second round on, this frame goes back to the base shape and so recreates the
        // handle itself; ForgetSoFar drops those calls before the change under test.
        ASSERT_EQ(0, Process(first));
        ForgetSoFar();
        int32_t changed[3] = {base[0], base[1], base[2]};
        changed[word] += 1;
        // 9 * 7 * 4 = 252 bytes cover each variant: 9x6x3 needs 162, 8x7x3 needs 168 and 8x6x4
        // needs 192.
        FrameRecord second(changed[0], changed[1], changed[2], 9 * 7 * 4);
        ASSERT_EQ(0, Process(second));
        EXPECT_EQ((std::vector<int32_t>{QXD_DESTROY, QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER}), CallKinds());
        const std::vector<qxd_call> calls = Calls();
        EXPECT_NE(calls[0].handle, calls[1].handle);
        // The frame that brought the new shape is already drawn with the new handle.
        EXPECT_EQ(calls[1].handle, calls[3].handle);
        EXPECT_EQ(changed[word], word == 0 ? calls[3].shape0 : word == 1 ? calls[3].shape1 : calls[3].shape2);

        // The same words again: nothing but the render.
        ForgetSoFar();
        ASSERT_EQ(0, Process(second));
        EXPECT_EQ((std::vector<int32_t>{QXD_RENDER}), CallKinds());
    }
}

TEST_F(FramePathTest, NewWordsAreCachedEvenWhenTheNewHandleCannotBeCreated) {
    SetDirs();
    FrameRecord small(2, 2, 3, 12);
    ASSERT_EQ(0, Process(small));
    ForgetSoFar();
    // Fails one create, so the second frame of the same shape can succeed.
    qxd_push_result(QXD_CREATE, 4);
    FrameRecord large(4, 4, 3, 48);
    EXPECT_EQ(-1, Process(large));
    // The old handle is destroyed before the new one is asked for, so a failed create leaves the
    // entry with none, and nothing is loaded or rendered.
    EXPECT_EQ((std::vector<int32_t>{QXD_DESTROY, QXD_CREATE}), CallKinds());

    // Same words: no destroy, only a new attempt to create.
    ForgetSoFar();
    EXPECT_EQ(0, Process(large));
    EXPECT_EQ((std::vector<int32_t>{QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER}), CallKinds());
}

TEST_F(FramePathTest, NoDestroyIsAskedForWhenThereIsNoHandle) {
    // The empty model directory makes the first frame fail before a handle exists, so the change
    // from 3x3 to 5x5 finds nothing to destroy.
    SetDirs("", "/assets/mesh", "");
    FrameRecord frame(3, 3, 3, 27);
    EXPECT_EQ(-1, Process(frame));
    SetDirs();
    FrameRecord other(5, 5, 3, 75);
    EXPECT_EQ(0, Process(other));
    // There is no ForgetSoFar in this test, so the count covers both frames and the set-up before
    // them.
    EXPECT_EQ(0, qxd_count_of(QXD_DESTROY));
}

TEST_F(FramePathTest, CreateThatReportsSuccessWithoutAHandleLeavesTheFrameAndRetries) {
    SetDirs();
    ForgetSoFar();
    // The create now returns 0 but leaves the handle slot unwritten, so result and handle
    // disagree.
    qxd_set_create_writes_handle(0);
    const int64_t trims = TrimCalls();
    FrameRecord frame(2, 2, 3, 12);
    frame.Fill(3);
    EXPECT_EQ(0, Process(frame));
    EXPECT_TRUE(frame.AllBytesAre(3));
    EXPECT_EQ((std::vector<int32_t>{QXD_CREATE}), CallKinds());
    // The entry logs by the result: success and the pendant update are recorded although no load
    // was made, and the trim below happens as well.
    EXPECT_EQ((Messages{std::string("1:") + kConfirm, "1:qx_avatar3d_create_handle success",
                        "1:create avatar handle succ", "1:update pendant dir:/assets/pendant"}),
              LeveledMessages());
    if (TrimProbeAvailable()) {
        EXPECT_EQ(trims + 1, TrimCalls());
    }

    qxd_set_create_writes_handle(1);
    EXPECT_EQ(0, Process(frame));
    // The first create is the one without a handle. The second frame tries again and then goes
    // through load and render.
    EXPECT_EQ((std::vector<int32_t>{QXD_CREATE, QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER}), CallKinds());
}

TEST_F(FramePathTest, SteadyStateFramesWriteNoRecordAndAllocateNothing) {
    SetDirs();
    FrameRecord frame(16, 16, 4, 16 * 16 * 4);
    // The first frame creates the handle and loads the pendants, which may log and allocate;
    // measuring starts after it.
    ASSERT_EQ(0, Process(frame));
    ClearCapturedRecords();
    // The double's own recording allocates; only the entry is measured.
    qxd_set_recording(0);
    qxd_set_render_marks_frame(0);
    const uint64_t allocations = ThreadAllocations();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(0, Process(frame));
    // Where the probe can't see the entry library's allocations, an unchanged count would prove
    // nothing.
    if (AllocProbeSeesEntryLibrary()) {
        EXPECT_EQ(allocations, ThreadAllocations());
    }
    EXPECT_TRUE(CapturedRecords().empty());
    EXPECT_EQ(1, qxd_count_of(QXD_CREATE));
    // Counting goes on with recording switched off: the first frame and the 1000 of the loop.
    EXPECT_EQ(1001, qxd_count_of(QXD_RENDER));
}

TEST_F(FramePathTest, NullFramesAreRefused) {
    SetDirs();
    ForgetSoFar();
    // An array whose first record is null, as against no array at all; both have to be refused.
    void* no_record[1] = {nullptr};
    EXPECT_EQ(-1, Entry().DoProcess(handle_, nullptr, nullptr));
    EXPECT_EQ(-1, Entry().DoProcess(handle_, nullptr, no_record));
    const std::vector<CapturedRecord> records = CapturedRecords();
    ASSERT_EQ(2u, records.size());
    for (const CapturedRecord& r : records) {
        EXPECT_EQ(3, r.level);
        EXPECT_EQ("QX_AVATAR_RC::QXAvatarRemoteEntryImpl::DoProcess", SplitRecord(r.text).function);
    }
    // The refusal comes before any renderer call.
    EXPECT_EQ(0, qxd_call_count());
}

TEST_F(FramePathTest, DirectoriesMustFitTheirFieldOfTheCreateBlock) {
    // 2047 characters and the NUL fill the 2048-byte field exactly; one more character leaves no
    // room for the NUL.
    const std::string fits(2047, 'd');
    const std::string too_long(2048, 'd');
    SetDirs(fits, fits, "");
    ForgetSoFar();
    FrameRecord frame(2, 2, 3, 12);
    ASSERT_EQ(0, Process(frame));
    const uint8_t* block = qxd_call_create_block(0);
    ASSERT_NE(nullptr, block);
    // Reading up to the NUL checks the terminator too: without it the text would run on into the
    // mesh field at 2048 and compare longer.
    EXPECT_EQ(fits, std::string(reinterpret_cast<const char*>(block)));
    EXPECT_EQ(fits, std::string(reinterpret_cast<const char*>(block + 2048)));

    struct Case {
        std::string model, mesh;
        const char* named;
    } cases[] = {{too_long, "/assets/mesh", "model_dir is too long:2048 bytes"},
                 {"/assets/model", too_long + "xx", "mesh dir is too long:2050 bytes"}};
    for (const Case& c : cases) {
        SetDirs(c.model, c.mesh, "");
        // Drops any renderer calls made while the directories were changed, so the zero below
        // speaks for Process alone.
        ForgetSoFar();
        frame.Fill(2);
        EXPECT_EQ(-1, Process(frame));
        EXPECT_EQ(0, qxd_call_count()) << "the renderer is not asked with a cut directory";
        const Messages messages = LeveledMessages();
        ASSERT_EQ(3u, messages.size());
        // rfind from position 0 can match only at the start, so this tests the prefix; the text in
        // between is left open.
        EXPECT_EQ(0u, messages[1].rfind("3:confirm avatar, but ", 0)) << messages[1];
        EXPECT_NE(std::string::npos, messages[1].find(c.named)) << messages[1];
        EXPECT_EQ("3:confirm avatar handle failed, ret:-1", messages[2]);
        EXPECT_TRUE(frame.AllBytesAre(2));
    }
}

}  // namespace
}  // namespace qx_test
