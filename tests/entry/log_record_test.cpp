// Log records: layout field by field, sinks, the renderer bridge, the cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "entry_fixture.h"
#include "stdout_capture.h"

namespace qx_test {
namespace {

// Runs the entry library through init, parameter updates and the renderer's log hook, and compares
// the records that come out. The fixture's callback captures each record, SplitRecord breaks its
// text into fields, and tests clear the capture first where earlier records would upset their
// counts. Several tests send a text that cannot be parsed, because that yields exactly one record
// whose length and content the test controls. Others swap or clear the callback, which all
// instances share, or write records from several threads and from a forked child to check the
// thread field.
constexpr char kEntryTag[] = "qx_avatar_remotecalc_entry";
constexpr char kImplTag[] = "QX_AVATAR_RC.QXAvatarRemoteEntryImpl";
constexpr char kImplPrefix[] = "QX_AVATAR_RC::QXAvatarRemoteEntryImpl::";

// Seconds since the epoch of a time text, read with fixed English names.
std::time_t SecondsOfTimeText(const std::string& text) {
    // The position of a name divided by 3 is the zero-based month: "Mar" is found at 6 and gives
    // 2. The fixed offsets below rely on the zero-padded form, as in "Thu Jan 01 00:00:00 1970".
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::tm tm{};
    tm.tm_mon = static_cast<int>(months.find(text.substr(4, 3)) / 3);
    tm.tm_mday = std::stoi(text.substr(8, 2));
    tm.tm_hour = std::stoi(text.substr(11, 2));
    tm.tm_min = std::stoi(text.substr(14, 2));
    tm.tm_sec = std::stoi(text.substr(17, 2));
    tm.tm_year = std::stoi(text.substr(20, 4)) - 1900;
    // Days from civil date, so that the host's time zone plays no part.
    int y = tm.tm_year + 1900;
    const int m = tm.tm_mon + 1;
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year and needs no special case.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of the year counted from March 1, which gives 0; February 29 gives (153 * 11 + 2) / 5 +
    // 28 = 365.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day zero to 1970-01-01. For that
    // date era is 4, yoe 369 and doy 306, so doe is 135080 and 584388 + 135080 - 719468 = 0.
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    return static_cast<std::time_t>(days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

class LogRecordTest : public EntryTest {};

TEST_F(LogRecordTest, InitRecordsCarryEveryFieldInOrder) {
    // The fixture's handle is given up first so that the capture holds nothing but the records of
    // the Init call below.
    Entry().Uninit(handle_);
    handle_ = nullptr;
    ClearCapturedRecords();

    // The clock is read on both sides of Init; the stamp has whole seconds like these readings, so
    // it must lie between them, ends included.
    const std::time_t before = std::time(nullptr);
    const std::vector<char> init = MakeInitRecord("camera=front");
    ASSERT_EQ(0, Entry().Init(init.data(), &handle_));
    const std::time_t after = std::time(nullptr);

    const std::vector<CapturedRecord> records = CapturedRecords();
    ASSERT_EQ(2u, records.size());
    const std::regex time_form(
        "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n");

    struct Expected {
        const char* tag;
        const char* file;
        std::string function;
        const char* message;
    } expected[] = {
        {kEntryTag, "qx_avatar_remotecalc_entry.cpp", "QXAvatarEntryInit", "init, custom_param:camera=front"},
        {kImplTag, "qx_avatar_remotecalc_entry_impl.cpp", std::string(kImplPrefix) + "Init", "init"},
    };
    // The exported function logs before the implementation does, so the order of the two records
    // is part of the check.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(records[i].text);
        const RecordFields f = SplitRecord(records[i].text);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(1, records[i].level);
        // regex_match must cover the whole text, so the newline that ends the time text has to be
        // in the field.
        EXPECT_TRUE(std::regex_match(f.time_text, time_form));
        const std::time_t stamped = SecondsOfTimeText(f.time_text);
        EXPECT_LE(before, stamped);
        EXPECT_GE(after, stamped);
        EXPECT_EQ(expected[i].tag, f.tag);
        EXPECT_EQ(std::to_string(ThisThreadId()), f.thread);
        EXPECT_EQ(expected[i].file, f.file);
        // Only the form is checked, a positive number without leading zeros, since the actual line
        // moves with every edit of the source.
        EXPECT_TRUE(std::regex_match(f.line, std::regex("[1-9][0-9]*")));
        EXPECT_EQ(expected[i].function, f.function);
        EXPECT_EQ(expected[i].message, f.message);
        EXPECT_TRUE(f.ends_with_crlf);
    }
}

TEST_F(LogRecordTest, PercentSignsInHostTextsAndRendererLinesComeOutUnchanged) {
    // Printf conversions, an escaped percent sign and a lone one at the end: used as a format
    // string, this text would change or read arguments that do not exist.
    const std::string tricky = "100% %s %d %n %% %";
    Entry().Uninit(handle_);
    handle_ = nullptr;
    ClearCapturedRecords();
    const std::vector<char> init = MakeInitRecord(tricky);
    ASSERT_EQ(0, Entry().Init(init.data(), &handle_));
    ASSERT_EQ(0, qxd_emit_log(tricky.c_str()));
    // The leading brace opens an object that never becomes valid, so the call returns 12 and logs
    // the text.
    EXPECT_EQ(12, Update("{" + tricky));

    const std::vector<std::string> messages = CapturedMessages();
    // Init writes two records, the renderer line one and the failed update one; messages[1] is the
    // implementation's plain "init".
    ASSERT_EQ(4u, messages.size());
    EXPECT_EQ("init, custom_param:" + tricky, messages[0]);
    EXPECT_EQ("qx_avatar:" + tricky, messages[2]);
    EXPECT_EQ("parse the usr data failed, usr_data:{" + tricky, messages[3]);
}

TEST_F(LogRecordTest, RendererLinesBecomeLevelOneRecordsOnTheRenderersThread) {
    ASSERT_EQ(0, qxd_emit_log("line\nwith break"));
    uint32_t renderer_thread = 0;
    ASSERT_EQ(0, qxd_emit_log_on_own_thread("from its own thread", &renderer_thread));
    // With equal ids the thread checks below could not tell the emitting thread from the calling
    // one.
    ASSERT_NE(ThisThreadId(), renderer_thread);

    const std::vector<CapturedRecord> records = CapturedRecords();
    ASSERT_EQ(2u, records.size());
    const uint32_t threads[] = {ThisThreadId(), renderer_thread};
    const char* messages[] = {"qx_avatar:line\nwith break", "qx_avatar:from its own thread"};
    for (std::size_t i = 0; i < 2; ++i) {
        const RecordFields f = SplitRecord(records[i].text);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(1, records[i].level);
        EXPECT_EQ(kImplTag, f.tag);
        EXPECT_EQ("qx_avatar_remotecalc_entry_impl.cpp", f.file);
        EXPECT_EQ(std::string(kImplPrefix) + "QXAvatarLogCallback", f.function);
        EXPECT_EQ(messages[i], f.message);
        // The record names the emitting thread, and the callback runs on it.
        EXPECT_EQ(std::to_string(threads[i]), f.thread);
        EXPECT_EQ(threads[i], records[i].thread_id);
    }
}

// The record of an unparsable text is the prefix, the fixed message, the
// text and CR LF; the text's length moves the record across the cut.
TEST_F(LogRecordTest, RecordsAreCutAtExactly10239Characters) {
    ASSERT_EQ(12, Update("x"));
    const std::string probe = CapturedRecords().at(0).text;
    const std::size_t overhead = probe.size() - 1;  // everything but the text

    // The limit counts the final CR LF too. At 10240 characters the cut takes the LF and leaves
    // "x\r"; at 10241 it takes both, so the record ends in the text itself.
    struct Case {
        std::size_t record_length;  // uncut
        std::size_t delivered;
        const char* tail;
    } cases[] = {
        {10238, 10238, "\r\n"}, {10239, 10239, "\r\n"}, {10240, 10239, "x\r"},
        {10241, 10239, "xx"},   {12000, 10239, "xx"},
    };
    for (const Case& c : cases) {
        ClearCapturedRecords();
        // The overhead measured on the probe still holds here, because the same thread logs from
        // the same place and the time text has a fixed width.
        ASSERT_EQ(12, Update(std::string(c.record_length - overhead, 'x')));
        const std::string record = CapturedRecords().at(0).text;
        EXPECT_EQ(c.delivered, record.size()) << c.record_length;
        EXPECT_EQ(c.tail, record.substr(record.size() - 2)) << c.record_length;
    }
}

TEST_F(LogRecordTest, WithoutCallbackRecordsGoToStandardOutput) {
    Entry().SetLogCallback(nullptr);
    StdoutCapture capture;
    ASSERT_TRUE(capture.Start());
    EXPECT_EQ(12, Update(""));
    const std::string out = capture.Stop();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(0u, out.rfind("level:3|", 0)) << out;
    // Drops the 8 characters of "level:3|" and the newline added after the record: a record of n
    // characters makes n + 9 characters of output.
    const std::string record = out.substr(8, out.size() - 9);
    EXPECT_EQ('\n', out.back());
    const RecordFields f = SplitRecord(record);
    ASSERT_TRUE(f.ok) << out;
    EXPECT_TRUE(f.ends_with_crlf);
    EXPECT_EQ("parse the usr data failed, usr_data:", f.message);
    EXPECT_EQ("\r\n\n", out.substr(out.size() - 3));
    EXPECT_TRUE(CapturedRecords().empty());
}

TEST_F(LogRecordTest, OneCallbackServesEveryInstanceAndCanBeReplacedOrCleared) {
    // The callback is a plain function pointer, so the lambda cannot capture and reaches its sink
    // through a static. It is cleared because the vector outlives a single run of the test.
    static std::vector<std::string>* second_sink = new std::vector<std::string>();
    second_sink->clear();
    void* other = nullptr;
    const std::vector<char> init = MakeInitRecord("second");
    ASSERT_EQ(0, Entry().Init(init.data(), &other));
    ASSERT_NE(handle_, other);

    ClearCapturedRecords();
    EXPECT_EQ(12, Entry().UpdateRuntimeParam(handle_, "a"));
    EXPECT_EQ(12, Entry().UpdateRuntimeParam(other, "b"));
    EXPECT_EQ(2u, CapturedRecords().size());

    EXPECT_EQ(0, Entry().SetLogCallback(
                     [](int32_t, const char* record) { second_sink->push_back(SplitRecord(record).message); }));
    EXPECT_EQ(12, Entry().UpdateRuntimeParam(handle_, "c"));
    EXPECT_EQ(12, Entry().UpdateRuntimeParam(other, "d"));
    // Still the two records from before: the new callback replaces the old one instead of joining
    // it, for both handles.
    EXPECT_EQ(2u, CapturedRecords().size());
    EXPECT_EQ(
        (std::vector<std::string>{"parse the usr data failed, usr_data:c", "parse the usr data failed, usr_data:d"}),
        *second_sink);

    EXPECT_EQ(0, Entry().SetLogCallback(nullptr));
    StdoutCapture capture;
    ASSERT_TRUE(capture.Start());
    EXPECT_EQ(12, Entry().UpdateRuntimeParam(other, "e"));
    const std::string out = capture.Stop();
    EXPECT_NE(std::string::npos, out.find("usr_data:e\r\n\n")) << out;
    EXPECT_EQ(2u, second_sink->size());
    EXPECT_EQ(0, Entry().Uninit(other));
}

TEST_F(LogRecordTest, RecordsFromManyThreadsStayIntactAndNameTheirThread) {
    constexpr int kThreads = 8;
    constexpr int kRecordsEach = 200;
    std::vector<std::thread> threads;
    // Sized before the first thread starts, so each thread writes its own element and the vector
    // never reallocates under them.
    std::vector<uint32_t> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ids] {
            ids[static_cast<std::size_t>(t)] = ThisThreadId();
            void* h = nullptr;
            const std::vector<char> init = MakeInitRecord("t" + std::to_string(t));
            Entry().Init(init.data(), &h);
            // Each thread repeats its own letter, 'd' for thread 3, so a record mixed from two
            // threads would show in the comparison.
            const std::string text = "thread-" + std::to_string(t) + "-" + std::string(300, 'a' + t);
            for (int i = 0; i < kRecordsEach; ++i) Entry().UpdateRuntimeParam(h, text.c_str());
            Entry().Uninit(h);
        });
    }
    // Both ids and the captured records are read only after all the writers have finished.
    for (std::thread& t : threads) t.join();

    std::map<uint32_t, int> per_thread;
    for (const CapturedRecord& r : CapturedRecords()) {
        const RecordFields f = SplitRecord(r.text);
        ASSERT_TRUE(f.ok) << r.text;
        ASSERT_TRUE(f.ends_with_crlf);
        ASSERT_EQ(std::to_string(r.thread_id), f.thread);
        // Skips records that are not from the update loop, such as those Init writes.
        if (f.message.rfind("parse the usr data failed, usr_data:thread-", 0) != 0) continue;
        // The fixed message has 36 characters and "thread-" 7, so the thread's digit is at index
        // 43. One digit is enough only while kThreads is at most 10.
        const int t = f.message[43] - '0';
        ASSERT_EQ(ids[static_cast<std::size_t>(t)], r.thread_id);
        ASSERT_EQ("parse the usr data failed, usr_data:thread-" + std::to_string(t) + "-" +
                      std::string(300, static_cast<char>('a' + t)),
                  f.message);
        ++per_thread[r.thread_id];
    }
    // Two threads reporting the same id would merge into one entry and fail here.
    ASSERT_EQ(static_cast<std::size_t>(kThreads), per_thread.size());
    for (const auto& entry : per_thread) EXPECT_EQ(kRecordsEach, entry.second);
}

#if !defined(_WIN32)
// The thread that forks lives on in the child under another id: the
// child's records must carry the child's id, not the parent's.
void WriteRecordToPipe(int32_t, const char* record);
// The log callback gets no user pointer, so the descriptor has to be a global; the child sets it
// before installing the callback.
int g_child_pipe = -1;
void WriteRecordToPipe(int32_t, const char* record) {
    const ssize_t ignored = write(g_child_pipe, record, std::strlen(record));
    (void)ignored;
}

TEST_F(LogRecordTest, AForkedChildsRecordsCarryTheChildsThreadId) {
    Update("{\"pendant_dir\":\"/before/fork\"}");  // the parent has written records
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        g_child_pipe = fds[1];
        // Records captured in the child's memory would never reach the parent, so they go through
        // the pipe instead.
        Entry().SetLogCallback(&WriteRecordToPipe);
        // The id goes first, on a line of its own, so that the parent can separate it from the
        // record.
        const std::string id = std::to_string(ThisThreadId()) + "\n";
        const ssize_t ignored = write(fds[1], id.data(), id.size());
        (void)ignored;
        Entry().UpdateRuntimeParam(handle_, "{\"pendant_dir\":\"/after/fork\"}");
        // Leaves without running exit handlers or the rest of the test program, which belong to
        // the parent.
        _exit(0);
    }
    // While the parent holds its own write end open, read never reports the end and the loop below
    // would hang.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe is drained, so a child blocked on a full pipe cannot stall both
    // processes.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    // Only the first newline separates the id; the record has newlines of its own, in the time
    // text and at its end.
    const std::size_t newline = out.find('\n');
    ASSERT_NE(std::string::npos, newline) << out;
    const std::string child_id = out.substr(0, newline);
    const RecordFields f = SplitRecord(out.substr(newline + 1));
    ASSERT_TRUE(f.ok) << out;
    EXPECT_EQ("update pendant dir:/after/fork", f.message);
    EXPECT_EQ(child_id, f.thread);
    EXPECT_NE(std::to_string(ThisThreadId()), f.thread);
}
#endif

}  // namespace
}  // namespace qx_test
