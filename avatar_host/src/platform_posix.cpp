/*
 * Wraps POSIX signals, file lookups and child processes. The signal handler and
 * interrupt_requested() share one flag, which stays set once raised. start_child() fills a
 * ChildProcess with a pipe, an errors file and a process id; finish_child() then closes the pipe
 * and reaps the process, leaving the errors file to the caller.
 */
#include "platform.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace host_platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void set_binary_mode(std::FILE*) {}

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

namespace {

// Written by the handler and read by the main program, hence the type that C guarantees is
// accessed whole even when a signal interrupts.
volatile sig_atomic_t g_interrupted = 0;

void on_interrupt(int signal_number) {
    if (g_interrupted != 0) {
        // The second one: as if there were no handler. Blocked while this
        // handler runs, it ends the process as soon as the handler returns.
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    g_interrupted = 1;
}

}  // namespace

void watch_interrupts() {
    struct sigaction action {};
    action.sa_handler = &on_interrupt;
    // Both signals are blocked while the handler runs, so a SIGTERM arriving during a SIGINT waits
    // and then finds the flag already set.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // Reads and writes go on: the frame in hand is finished, not cut.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupt_requested() { return g_interrupted != 0; }

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

std::vector<std::string> expand_glob(const std::string& pattern) {
    std::vector<std::string> paths;
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
    }
    globfree(&found);
    // Plain byte order, whatever collation glob() used, so "f10" comes before "f2".
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string all(path);
    size_t start = 0;
    // The <= lets a trailing colon count: for "/bin:" the second pass starts at 5, the size, and
    // yields an empty entry.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        // An empty PATH entry means the current directory.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        struct stat info {};
        // Directories can carry the execute bit too, so access() alone would accept one.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool start_child(const std::vector<std::string>& argv, ChildPipe direction, ChildProcess& child,
                 std::string& error) {
    std::FILE* errors = std::tmpfile();
    if (errors == nullptr) {
        error = std::string("no temporary file for its messages: ") + std::strerror(errno);
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        error = std::strerror(errno);
        std::fclose(errors);
        return false;
    }
    const bool to_input = direction == ChildPipe::ToInput;
    const int child_end = to_input ? fds[0] : fds[1];
    const int our_end = to_input ? fds[1] : fds[0];
    // Our end must not leak into the child, or a reading child never sees EOF.
    fcntl(our_end, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, to_input ? STDIN_FILENO : STDOUT_FILENO);
    // Runs after the dup2 above, as actions are carried out in the order added; the child keeps
    // the pipe only as its standard stream.
    posix_spawn_file_actions_addclose(&actions, child_end);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);

    // A process group of its own: the terminal sends Ctrl-C to its whole
    // foreground group, and an encoder stopped that way would stop taking
    // the frames that the program still finishes. It ends when its pipe
    // closes, also when the program dies.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While we held this copy, reading the child's output would never reach end of file, even
    // after the child had exited.
    close(child_end);
    // posix_spawnp returns the error number itself, so strerror takes rc here and not errno.
    if (rc != 0) {
        close(our_end);
        std::fclose(errors);
        error = std::strerror(rc);
        return false;
    }
    child.pipe = fdopen(our_end, to_input ? "wb" : "rb");
    if (child.pipe == nullptr) {
        error = std::strerror(errno);
        close(our_end);
        std::fclose(errors);
        // The child already runs but the caller gets no id for it, so it is stopped and reaped
        // here.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    child.errors = errors;
    child.id = pid;
    return true;
}

int finish_child(ChildProcess& child) {
    if (child.pipe != nullptr) {
        // Closing comes before waiting: a child that reads its input until the end would otherwise
        // never exit, and waitpid would block forever.
        std::fclose(child.pipe);
        child.pipe = nullptr;
    }
    if (child.id < 0) return -1;
    int status = 0;
    pid_t pid = static_cast<pid_t>(child.id);
    // Cleared before the wait, so a second call returns -1 and cannot wait on a process id the
    // system has since reused.
    child.id = -1;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace host_platform
