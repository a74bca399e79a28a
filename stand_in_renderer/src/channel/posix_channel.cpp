#include "channel/posix_channel.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "channel/worker_protocol.h"

extern char** environ;

namespace qx3d {
namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Monotonic milliseconds, for the time left of a wait.
int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads exactly `size` bytes; false at the end of the stream, on an error or
// when the time runs out (`*timed_out` says which).
bool ReadFully(int fd, uint8_t* data, size_t size, int64_t deadline_ms, bool* timed_out) {
    size_t done = 0;
    while (done < size) {
        if (deadline_ms >= 0) {
            const int64_t left = deadline_ms - NowMs();
            pollfd p{fd, POLLIN, 0};
            const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                *timed_out = true;
                return false;
            }
            if (ready < 0) return false;
        }
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool WriteFully(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

std::string EndText(int status) {
    char text[64];
    if (WIFSIGNALED(status)) {
        std::snprintf(text, sizeof(text), "was killed by signal %d", WTERMSIG(status));
    } else {
        std::snprintf(text, sizeof(text), "exited with status %d", WEXITSTATUS(status));
    }
    return text;
}

}  // namespace

std::string WorkerProgramBesideLibrary(const char* program_name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&WorkerProgramBesideLibrary), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + program_name;
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

uint64_t EnvironmentDigest() {
    // FNV-1a over every entry in order, each ended by its NUL.
    uint64_t digest = 14695981039346656037ull;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        for (const char* c = *e;; ++c) {
            digest = (digest ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
            if (*c == '\0') break;
        }
    }
    return digest;
}

int UsableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

void RunInForkChildren(void (*in_child)()) { pthread_atfork(nullptr, nullptr, in_child); }

bool ReadWorkerArguments(int argc, char** argv, WorkerArguments* arguments) {
    if (argc != 3) return false;
    char* end = nullptr;
    const long host = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || host < 1) return false;  // a host may be a container's first process
    const long idle = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || idle <= 0 || idle > 24 * 3600) return false;
    arguments->host = static_cast<pid_t>(host);
    arguments->idle_seconds = static_cast<int>(idle);
    return true;
}

bool HostGone(pid_t host) { return getppid() != host; }

void SettleWorkerProcess() {
    close_range(kWorkerLayerFd + 1, ~0u, 0);
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
}

void LeaveWorkerProcess(int status) { _exit(status); }

void MessageStream::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool MessageStream::WaitForMessage(int timeout_ms) {
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        return ready != 0;
    }
}

bool MessageStream::Send(const void* head, size_t head_bytes, const void* body, size_t body_bytes) {
    if (fd_ < 0) return false;
    const uint32_t total = static_cast<uint32_t>(head_bytes + body_bytes);
    // One write for the count and the header: most messages are just that.
    uint8_t first[sizeof(uint32_t) + 128];
    if (head_bytes <= sizeof(first) - sizeof(total)) {
        std::memcpy(first, &total, sizeof(total));
        std::memcpy(first + sizeof(total), head, head_bytes);
        if (!WriteFully(fd_, first, sizeof(total) + head_bytes)) return false;
    } else if (!WriteFully(fd_, reinterpret_cast<const uint8_t*>(&total), sizeof(total)) ||
               !WriteFully(fd_, static_cast<const uint8_t*>(head), head_bytes)) {
        return false;
    }
    return body_bytes == 0 || WriteFully(fd_, static_cast<const uint8_t*>(body), body_bytes);
}

ReceiveResult MessageStream::Receive(void* buffer, size_t capacity, size_t* size, int timeout_ms) {
    if (fd_ < 0) return ReceiveResult::kGone;
    const int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
    bool timed_out = false;
    uint32_t total = 0;
    if (!ReadFully(fd_, reinterpret_cast<uint8_t*>(&total), sizeof(total), deadline, &timed_out)) {
        return timed_out ? ReceiveResult::kTimeout : ReceiveResult::kGone;
    }
    if (total > capacity) return ReceiveResult::kTooLong;
    if (!ReadFully(fd_, static_cast<uint8_t*>(buffer), total, deadline, &timed_out)) {
        return timed_out ? ReceiveResult::kTimeout : ReceiveResult::kGone;
    }
    *size = total;
    return ReceiveResult::kMessage;
}

SharedMemory::~SharedMemory() {
    if (data_ != nullptr) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
}

void SharedMemory::TakeFrom(SharedMemory* other) {
    if (data_ != nullptr) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
    fd_ = other->fd_;
    data_ = other->data_;
    size_ = other->size_;
    other->fd_ = -1;
    other->data_ = nullptr;
    other->size_ = 0;
}

void SharedMemory::Forsake() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    data_ = nullptr;
    size_ = 0;
}

bool SharedMemory::Create(std::string* error) {
    fd_ = memfd_create("qx3d-layer", MFD_CLOEXEC);
    if (fd_ < 0) {
        *error = ErrnoText("memfd_create");
        return false;
    }
    return true;
}

bool SharedMemory::Map(size_t bytes, std::string* error) {
    if (data_ != nullptr) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) {
        *error = ErrnoText("mapping the layer memory");
        return false;
    }
    data_ = static_cast<uint8_t*>(mapped);
    size_ = bytes;
    return true;
}

bool SharedMemory::Grow(size_t bytes, std::string* error) {
    if (bytes <= size_) return true;
    if (ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
        *error = ErrnoText("growing the layer memory");
        return false;
    }
    return Map(bytes, error);
}

bool SharedMemory::MapSize(size_t bytes, std::string* error) { return bytes == size_ || Map(bytes, error); }

bool WorkerProcess::Start(const std::string& program, int layer_fd, int rasteriser_threads, int idle_seconds,
                          std::string* error) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        *error = ErrnoText("socketpair");
        return false;
    }
    // The environment as it is, with the rasteriser threads unless it names them.
    const uint64_t environment_digest = EnvironmentDigest();
    std::vector<char*> env;
    bool threads_set = false;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        threads_set = threads_set || std::strncmp(*e, "LP_NUM_THREADS=", 15) == 0;
        env.push_back(*e);
    }
    std::string threads = "LP_NUM_THREADS=" + std::to_string(rasteriser_threads);
    if (!threads_set) env.push_back(&threads[0]);
    env.push_back(nullptr);

    // Copies above the worker's numbers first: a source that already sits on
    // 3 or 4 would otherwise be overwritten by the other's dup2.
    const int channel_copy = fcntl(fds[1], F_DUPFD_CLOEXEC, kWorkerLayerFd + 1);
    const int layer_copy = fcntl(layer_fd, F_DUPFD_CLOEXEC, kWorkerLayerFd + 1);
    close(fds[1]);
    if (channel_copy < 0 || layer_copy < 0) {
        *error = ErrnoText("fcntl(F_DUPFD_CLOEXEC)");
        if (channel_copy >= 0) close(channel_copy);
        if (layer_copy >= 0) close(layer_copy);
        close(fds[0]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel_copy, kWorkerChannelFd);
    posix_spawn_file_actions_adddup2(&actions, layer_copy, kWorkerLayerFd);
    // The host's standard input and output may carry its frames (a pipe of
    // raw video): the worker reads nothing there and writes whatever the
    // driver prints to the host's standard error instead.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    // The worker ignores the host's signal handlers and mask. It lives in a
    // process group of its own: a terminal sends Ctrl-C (SIGINT), Ctrl-\ and
    // Ctrl-Z to its whole foreground group, and how to stop is the host's to
    // decide, which may well want to finish the frame in hand. A worker whose
    // host is gone still ends: its socket closes.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string host = std::to_string(getpid()), idle = std::to_string(idle_seconds);
    char* argv[] = {const_cast<char*>(program.c_str()), &host[0], &idle[0], nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(channel_copy);
    close(layer_copy);
    if (failed != 0) {
        close(fds[0]);
        errno = failed;
        *error = ErrnoText(("starting " + program).c_str());
        return false;
    }
    pid_ = pid;
    threads_ = rasteriser_threads;
    environment_digest_ = environment_digest;
    stream_.Reset(fds[0]);
    return true;
}

bool WorkerProcess::Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;  // still running
    // Ended and reaped now, or reaped elsewhere (SIGCHLD ignored).
    stream_.Close();
    pid_ = -1;
    return true;
}

void WorkerProcess::TakeFrom(WorkerProcess* other) {
    Stop();
    stream_.Reset(other->stream_.Release());
    pid_ = other->pid_;
    threads_ = other->threads_;
    environment_digest_ = other->environment_digest_;
    other->pid_ = -1;
}

void WorkerProcess::Forsake() {
    stream_.Close();
    pid_ = -1;
}

std::string WorkerProcess::Stop() {
    stream_.Close();
    if (pid_ <= 0) return "";
    const pid_t pid = pid_;
    pid_ = -1;
    // The worker keeps nothing that outlives it, so it is not asked to
    // leave: a frame it may still be drawing ahead would only delay the
    // caller. A worker that had already ended keeps the status it ended with.
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return "ended";  // reaped elsewhere (SIGCHLD ignored)
    }
    return EndText(status);
}

}  // namespace qx3d
