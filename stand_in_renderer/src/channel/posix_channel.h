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

// The processors this process may run on (its affinity mask), at least 1.
int UsableProcessorCount();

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

    // Sends the two pieces as one message; false when the peer is gone.
    bool Send(const void* head, size_t head_bytes, const void* body = nullptr, size_t body_bytes = 0);
    // Waits up to timeout_ms (-1: for ever) for a whole message.
    ReceiveResult Receive(void* buffer, size_t capacity, size_t* size, int timeout_ms);

private:
    bool WaitReadable(int timeout_ms);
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
    // `layer_fd` on kWorkerLayerFd, and LP_NUM_THREADS=rasteriser_threads
    // in its environment unless the environment sets LP_NUM_THREADS.
    bool Start(const std::string& program, int layer_fd, int rasteriser_threads, std::string* error);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    MessageStream& stream() { return stream_; }

    // Closes the socket, ends the worker and waits for it. Returns how it
    // ended, for a log line: "exited with status 1", "was killed by signal 11".
    std::string Stop();

private:
    MessageStream stream_;
    pid_t pid_ = -1;
};

}  // namespace qx3d

#endif
