// Sixteen entry instances driven at once, one per thread, with shape changes,
// parameter updates and failing frames, while another thread keeps replacing
// and clearing the log callback and the renderer double emits lines from
// threads of its own. Every delivered record, to a callback or to standard
// output, must be whole, well formed and carry the id of the thread that it
// was delivered on (or, on standard output, of a thread that produced it),
// and no record may mention another worker's texts. Every frame result and
// every frame's bytes must be what the worker's own state predicts.
//
// Bounded by count (kFramesPerWorker) and by time (kTimeBudget): under
// ThreadSanitizer the workers stop early at the deadline and the test checks
// what ran.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entry_fixture.h"
#include "record_checks.h"
#include "renderer_double.h"
#include "stdout_capture.h"
#include "test_platform.h"

namespace qx_test {
namespace {

constexpr int kWorkers = 16;
constexpr int kFramesPerWorker = 20000;
constexpr auto kTimeBudget = std::chrono::seconds(20);
constexpr int kMaxOwnThreadLines = 4000;

struct Shape {
    int32_t s0, s1, s2;
};
constexpr Shape kShapes[] = {{4, 4, 3}, {4, 4, 4}, {2, 8, 3}, {3, 5, 4}};
constexpr std::size_t kMarkedBytesMax = 64;                // the largest shape product
constexpr std::size_t kFrameBytes = kMarkedBytesMax + 16;  // the rest is a guard

// What the threads found; read after they are joined.
struct Findings {
    std::mutex mutex;
    std::vector<std::string> faults;
    void Add(std::string fault) {
        std::lock_guard<std::mutex> lock(mutex);
        if (faults.size() < 20) faults.push_back(std::move(fault));
    }
};

Findings g_findings;
// Thread ids of the workers (kept after they end, for the records found on
// standard output) and of the test's main thread, whose warm-up texts carry
// the pseudo worker number kMainWorker.
std::atomic<uint32_t> g_worker_thread[kWorkers];
std::atomic<uint32_t> g_main_thread{0};
constexpr int kMainWorker = 99;
std::atomic<int64_t> g_records_a{0}, g_records_b{0};

int WorkerOfThread(uint32_t thread_id) {
    if (thread_id == g_main_thread.load()) return kMainWorker;
    for (int i = 0; i < kWorkers; ++i) {
        if (g_worker_thread[i].load() == thread_id) return i;
    }
    return -1;
}

// Renderer lines from the double's own threads: "own <seq> <payload>", the
// payload derived from seq so that a torn or mixed line is detected.
std::string OwnLine(int seq) {
    return "own " + std::to_string(seq) + " " +
           std::string(static_cast<std::size_t>(seq % 200), static_cast<char>('a' + seq % 26));
}

bool IsOwnLineMessage(const std::string& message) {
    int seq = -1;
    char rest = 0;
    if (std::sscanf(message.c_str(), "qx_avatar:own %d%c", &seq, &rest) < 1 || seq < 0) return false;
    return message == "qx_avatar:" + OwnLine(seq);
}

// Every "w<digits>/" token in a message names the worker whose texts it
// carries.
bool MentionsOnlyWorker(const std::string& message, int worker) {
    for (std::size_t pos = message.find('w'); pos != std::string::npos; pos = message.find('w', pos + 1)) {
        std::size_t end = pos + 1;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
        if (end == pos + 1 || end >= message.size() || message[end] != '/') continue;
        if (std::stoi(message.substr(pos + 1, end - pos - 1)) != worker) return false;
    }
    return true;
}

// The checks that do not depend on the delivering thread.
void CheckRecordContent(const std::string& record, uint32_t producer, const char* where) {
    RecordFields fields;
    const std::string fault = RecordFault(record, &fields);
    if (!fault.empty()) {
        g_findings.Add(std::string(where) + ": " + fault + ": " + record);
        return;
    }
    if (fields.thread != std::to_string(producer)) {
        g_findings.Add(std::string(where) + ": thread " + fields.thread + " delivered on " + std::to_string(producer) +
                       ": " + record);
        return;
    }
    const int worker = WorkerOfThread(producer);
    if (worker < 0) {
        // Only renderer lines come from threads that are not workers.
        if (!IsOwnLineMessage(fields.message)) {
            g_findings.Add(std::string(where) + ": unexpected record off the workers: " + record);
        }
    } else if (!MentionsOnlyWorker(fields.message, worker)) {
        g_findings.Add(std::string(where) + ": record of worker " + std::to_string(worker) +
                       " mentions another worker: " + record);
    }
}

void CallbackA(int32_t level, const char* record) {
    g_records_a.fetch_add(1, std::memory_order_relaxed);
    if (level != 1 && level != 3) g_findings.Add("bad level " + std::to_string(level));
    CheckRecordContent(record, ThisThreadId(), "callback A");
}

void CallbackB(int32_t level, const char* record) {
    g_records_b.fetch_add(1, std::memory_order_relaxed);
    if (level != 1 && level != 3) g_findings.Add("bad level " + std::to_string(level));
    CheckRecordContent(record, ThisThreadId(), "callback B");
}

struct WorkerTotals {
    int64_t frames = 0;
    int64_t failed_frames = 0;  // answered -1 as predicted
    int64_t updates = 0;
    int64_t shape_changes = 0;
};

class Worker {
public:
    explicit Worker(int index) : index_(index), tag_("w" + std::to_string(index) + "/") {}

    void Run(std::chrono::steady_clock::time_point deadline) {
        g_worker_thread[index_].store(ThisThreadId());
        const std::vector<char> init = MakeInitRecord(tag_ + "init");
        if (Entry().Init(init.data(), &handle_) != 0 || handle_ == nullptr) {
            Fault("Init failed");
            return;
        }
        SetAllDirs(0);
        for (int f = 0; f < kFramesPerWorker && std::chrono::steady_clock::now() < deadline; ++f) {
            Step(f);
        }
        if (Entry().Uninit(handle_) != 0) Fault("Uninit did not return 0");
    }

    const WorkerTotals& totals() const { return totals_; }

private:
    void Fault(const std::string& what) { g_findings.Add("worker " + std::to_string(index_) + ": " + what); }

    void Update(const std::string& text, int32_t expected) {
        ++totals_.updates;
        const int32_t result = Entry().UpdateRuntimeParam(handle_, text.c_str());
        if (result != expected) {
            Fault("update '" + text + "' gave " + std::to_string(result) + ", expected " + std::to_string(expected));
        }
    }

    void SetAllDirs(int f) {
        const std::string variant = (f / 41) % 2 == 0 ? "A" : "B";
        Update(ParamText("/" + tag_ + "model/" + variant, "/" + tag_ + "mesh", "/" + tag_ + "pendant/" + variant), 0);
        dirs_set_ = true;
    }

    void Step(int f) {
        if (f % 41 == 0) SetAllDirs(f);
        if (f % 97 == 0) Update("{\"pendant_dir\":\"/" + tag_ + "pendant/" + std::to_string(f) + "\"}", 0);
        if (f % 293 == 0) {
            Update("{\"model_dir\":\"\"} // cleared", 0);
            dirs_set_ = false;
        }
        if (f % 157 == 0) Update("{\"model_dir\": /" + tag_ + "unquoted}", 12);
        if (f % 53 == 0) {
            shape_ = (shape_ + 1) % (sizeof(kShapes) / sizeof(kShapes[0]));
            ++totals_.shape_changes;
        }
        if (f % 61 == 0) {
            const std::string line = tag_ + "inline " + std::to_string(f);
            if (qxd_emit_log(line.c_str()) != 0) Fault("no renderer log callback registered");
        }
        Frame(f);
    }

    void Frame(int f) {
        const Shape s = kShapes[shape_];
        FrameRecord frame(s.s0, s.s1, s.s2, kFrameBytes);
        const uint8_t fill = static_cast<uint8_t>(f * 7 + index_);
        frame.Fill(fill);
        const int32_t expected = dirs_set_ ? 0 : -1;
        const int32_t result = Entry().DoProcess(handle_, nullptr, frame.frames());
        ++totals_.frames;
        if (result == -1 && expected == -1) ++totals_.failed_frames;
        if (result != expected) {
            Fault("frame " + std::to_string(f) + " gave " + std::to_string(result) + ", expected " +
                  std::to_string(expected));
            return;
        }
        // The double adds one to each of the shape's bytes on a render; the
        // header and the bytes past the shape stay as they were.
        const std::size_t marked = static_cast<std::size_t>(s.s0) * s.s1 * s.s2;
        const uint8_t* bytes = frame.bytes();
        for (std::size_t i = 0; i < kFrameBytes; ++i) {
            const uint8_t want = (result == 0 && i < marked) ? static_cast<uint8_t>(fill + 1) : fill;
            if (bytes[i] != want) {
                Fault("frame " + std::to_string(f) + " byte " + std::to_string(i) + " is " + std::to_string(bytes[i]) +
                      ", expected " + std::to_string(want));
                return;
            }
        }
        int32_t header[3];
        std::memcpy(header, frame.frames()[0], sizeof(header));
        if (header[0] != s.s0 || header[1] != s.s1 || header[2] != s.s2) {
            Fault("frame " + std::to_string(f) + ": the shape words were written");
        }
    }

    const int index_;
    const std::string tag_;
    void* handle_ = nullptr;
    bool dirs_set_ = false;
    std::size_t shape_ = 0;
    WorkerTotals totals_;
};

TEST(ConcurrentInstances, RecordsStayWholeAndFramesRightUnderLoad) {
    qxd_reset();
    qxd_set_recording(0);  // counts only: the double's records would grow without bound
    const int32_t live_before = qxd_live_handle_count();
    g_main_thread.store(ThisThreadId());
    {
        // The first Init of the process registers the bridge; the emitter
        // below needs it from the start.
        void* warm = nullptr;
        const std::vector<char> init = MakeInitRecord("w99/warm-up");
        Entry().SetLogCallback(&CallbackA);
        ASSERT_EQ(0, Entry().Init(init.data(), &warm));
        ASSERT_EQ(0, Entry().Uninit(warm));
        ASSERT_NE(nullptr, qxd_registered_log_callback());
    }

    StdoutCapture capture;
    ASSERT_TRUE(capture.Start());
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kTimeBudget;

    std::atomic<bool> workers_done{false};
    std::atomic<int64_t> switches{0}, own_lines{0};
    std::thread switcher([&] {
        const LogCallback order[] = {&CallbackA, &CallbackB, nullptr};
        for (int i = 0; !workers_done.load(); ++i) {
            Entry().SetLogCallback(order[i % 3]);
            switches.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(i % 3 == 2 ? 50 : 300));
        }
    });
    std::thread emitter([&] {
        for (int seq = 0; !workers_done.load() && seq < kMaxOwnThreadLines; ++seq) {
            uint32_t thread_id = 0;
            if (qxd_emit_log_on_own_thread(OwnLine(seq).c_str(), &thread_id) != 0) {
                g_findings.Add("emitter: no renderer log callback registered");
                return;
            }
            own_lines.fetch_add(1);
        }
    });

    std::vector<Worker> workers;
    workers.reserve(kWorkers);
    for (int i = 0; i < kWorkers; ++i) workers.emplace_back(i);
    std::vector<std::thread> threads;
    for (Worker& w : workers) threads.emplace_back([&w, deadline] { w.Run(deadline); });
    for (std::thread& t : threads) t.join();
    workers_done.store(true);
    emitter.join();
    switcher.join();
    Entry().SetLogCallback(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string printed = capture.Stop();

    // Records that went to standard output while no callback was set: the
    // thread id they carry must be that of a producer of their texts.
    std::vector<CapturedRecord> stdout_records;
    std::string split_fault;
    EXPECT_TRUE(SplitStdoutRecords(printed, &stdout_records, &split_fault)) << split_fault;
    for (const CapturedRecord& r : stdout_records) {
        EXPECT_TRUE(r.level == 1 || r.level == 3) << r.level;
        const RecordFields fields = SplitRecord(r.text);
        const uint32_t producer = static_cast<uint32_t>(std::strtoul(fields.thread.c_str(), nullptr, 10));
        CheckRecordContent(r.text, producer, "stdout");
    }

    {
        std::lock_guard<std::mutex> lock(g_findings.mutex);
        EXPECT_TRUE(g_findings.faults.empty());
        for (const std::string& f : g_findings.faults) ADD_FAILURE() << f;
    }

    WorkerTotals sum;
    for (const Worker& w : workers) {
        sum.frames += w.totals().frames;
        sum.failed_frames += w.totals().failed_frames;
        sum.updates += w.totals().updates;
        sum.shape_changes += w.totals().shape_changes;
        // Enough ran to matter even at the deadline.
        EXPECT_GE(w.totals().frames, 300) << "a worker hardly ran before the deadline";
    }
    EXPECT_EQ(0, qxd_fault_count()) << "the entry misused the renderer";
    EXPECT_EQ(live_before, qxd_live_handle_count()) << "renderer handles left alive";
    EXPECT_EQ(qxd_count_of(QXD_CREATE), qxd_count_of(QXD_DESTROY));
    EXPECT_GT(own_lines.load(), 0);
    EXPECT_GT(g_records_a.load() + g_records_b.load(), 0);

    const std::string figures =
        "stress: " + std::to_string(kWorkers) + " workers, " + std::to_string(sum.frames) + " frames (" +
        std::to_string(sum.failed_frames) + " failed as predicted), " + std::to_string(sum.updates) +
        " parameter updates, " + std::to_string(sum.shape_changes) + " shape changes, " +
        std::to_string(qxd_count_of(QXD_CREATE)) + " renderer handles, " + std::to_string(own_lines.load()) +
        " renderer lines from own threads, " + std::to_string(switches.load()) +
        " callback switches; records: " + std::to_string(g_records_a.load()) + " to A, " +
        std::to_string(g_records_b.load()) + " to B, " + std::to_string(stdout_records.size()) + " to stdout; " +
        std::to_string(seconds) + " s\n";
    std::fputs(figures.c_str(), stderr);
    RecordProperty("frames", static_cast<int>(sum.frames));
}

}  // namespace
}  // namespace qx_test
