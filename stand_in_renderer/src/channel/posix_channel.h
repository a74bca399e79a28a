// The operating-system side of render workers (POSIX), for both ends: the
// handle starts the worker program with its socket and layer memory and ends
// it; the worker program settles into its process; both move framed
// messages with a time limit over the socket and share the layer memory.
// The handle and the worker program call the system only through here.
#ifndef QX3D_CHANNEL_POSIX_CHANNEL_H
#define QX3D_CHANNEL_POSIX_CHANNEL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx3d {

// The worker program beside this library's own file, or "" when it is not
// there (or this library's file cannot be named).
std::string WorkerProgramBesideLibrary(const char* program_name);

// The value of an environment variable, or null.
const char* EnvironmentValue(const char* name);

// A digest of this process's whole environment as it is now: a worker
// started earlier serves a handle only while the environment it inherited
// is the one a worker started now would inherit (the renderer's settings,
// the driver's, the rasteriser threads all come through it).
uint64_t EnvironmentDigest();

// The processors this process may run on (its affinity mask), at least 1.
int UsableProcessorCount();

// Has `in_child` run in the child of every fork() of this process (not
// after posix_spawn, which runs no handlers): a child must let go of what
// the parent owns.
void RunInForkChildren(void (*in_child)());

// What the handle tells the worker program on its command line: the host's
// process id, which the worker watches, and how long a worker that has not
// been asked for anything yet waits before it leaves.
struct WorkerArguments {
    pid_t host = 0;
    int idle_seconds = 0;
};
// The worker's side; false when its command line is not one the library wrote.
bool ReadWorkerArguments(int argc, char** argv, WorkerArguments* arguments);

// Whether the host that started this worker has ended (the worker then has
// another parent). A worker notices a host that dies without closing its
// socket this way, for instance when a fork child of the host still holds
// the socket's other end. (Not PR_SET_PDEATHSIG: that fires when the thread
// that started the worker ends, which a host's worker threads do at will.)
bool HostGone(pid_t host);

// The worker program's first step: closes whatever else the host left open
// beyond the worker's two descriptors, and leaves the terminal's signals to
// the host, which decides how to stop (the worker ends when its socket
// closes). It is started in a process group of its own, so they reach it
// only when sent to it by name; from that background group, what the driver
// prints to the host's terminal must not stop it either (SIGTTOU under
// `stty tostop`).
void SettleWorkerProcess();

// Ends the worker program at once, with status: the driver's teardown would
// only cost the host time.
[[noreturn]] void LeaveWorkerProcess(int status);

enum class ReceiveResult { kMessage, kGone, kTimeout, kTooLong };

// A framed message stream over one socket: a 32-bit byte count, then the
// bytes. Writes never raise SIGPIPE.
class MessageStream {
public:
    explicit MessageStream(int fd = -1) : fd_(fd) {}
    ~MessageStream() { Close(); }
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close();
    bool open() const { return fd_ >= 0; }
    // Forgets the descriptor without closing it (its owner has moved it).
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Waits up to timeout_ms for the start of a message or the end of the
    // stream; false when the time ran out first.
    bool WaitForMessage(int timeout_ms);

    // Sends the two pieces as one message; false when the peer is gone.
    bool Send(const void* head, size_t head_bytes, const void* body = nullptr, size_t body_bytes = 0);
    // Waits up to timeout_ms (-1: for ever) for a whole message.
    ReceiveResult Receive(void* buffer, size_t capacity, size_t* size, int timeout_ms);

private:
    int fd_;
};

// Memory that both processes map: grown by its owner, never shrunk.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // The owner's side: a new anonymous memory file.
    bool Create(std::string* error);
    // The worker's side: the file it was handed.
    void Adopt(int fd) { fd_ = fd; }
    // The owner makes the file at least `bytes` long and maps it.
    bool Grow(size_t bytes, std::string* error);
    // The worker maps the file at the size the owner says it has now.
    bool MapSize(size_t bytes, std::string* error);
    // Takes over `other`'s file and mapping; `other` is left empty.
    void TakeFrom(SharedMemory* other);
    // In a fork child: closes the inherited file without touching the
    // mapping's bookkeeping beyond forgetting it (async-signal-safe).
    void Forsake();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    int fd() const { return fd_; }

private:
    bool Map(size_t bytes, std::string* error);
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// One started worker process and the handle's end of its socket.
class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess() { Stop(); }
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts `program` with its socket end on kWorkerChannelFd and
    // `layer_fd` on kWorkerLayerFd, LP_NUM_THREADS=rasteriser_threads in
    // its environment unless the environment sets LP_NUM_THREADS, and this
    // process's id and `idle_seconds` (WorkerArguments) on its command line.
    bool Start(const std::string& program, int layer_fd, int rasteriser_threads, int idle_seconds, std::string* error);
    bool running() const { return pid_ > 0; }
    int rasteriser_threads() const { return threads_; }
    // EnvironmentDigest() at Start.
    uint64_t environment_digest() const { return environment_digest_; }

    // Whether the worker has ended on its own (it is then reaped and
    // forgotten); never waits.
    bool Ended();
    // Takes over `other`'s worker and socket; `other` is left without one.
    void TakeFrom(WorkerProcess* other);
    // In a fork child: closes the inherited socket end and forgets the
    // worker, which is the parent's to end (async-signal-safe).
    void Forsake();
    pid_t pid() const { return pid_; }
    MessageStream& stream() { return stream_; }

    // Closes the socket, ends the worker and waits for it. Returns how it
    // ended, for a log line: "exited with status 1", "was killed by signal 11".
    std::string Stop();

private:
    MessageStream stream_;
    pid_t pid_ = -1;
    int threads_ = 0;
    uint64_t environment_digest_ = 0;
};

}  // namespace qx3d

#endif
