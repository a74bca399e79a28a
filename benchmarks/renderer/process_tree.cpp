/*
 * Runs a benchmark child as a new exec of the current binary and measures processes through /proc.
 * StartChild hands the child the write end of a pipe as kResultFd; PrepareChild sets up signals
 * and orphan handling on the child's side, and ReapDescendants clears up what it started.
 * FinishChild reads the result lines until the pipe closes, then collects exit status and CPU
 * time, so it is called once for each successful start. The reaping and the tree totals rest on
 * Descendants, which sees the tree as it is at that moment.
 */
#include "process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace qx3d_bench {

bool StartChild(const std::vector<std::string>& args, const std::vector<std::string>& env, StartedChild* child) {
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<char*> argv, envp;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    // argv and envp borrow the callers' strings, which have to stay unchanged until execve. The
    // const_cast only fits its signature.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int pipe_fds[2];
    // Close-on-exec on both ends leaves the child with just the copy made by dup2.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (pid == 0) {
        // Its own process group, which the renderer's processes join; when
        // this process ends, the child ends that whole group (PrepareChild).
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);               // the parent ended before the line above
        if (dup2(pipe_fds[1], kResultFd) < 0) _exit(127);  // dup2 clears close-on-exec
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent. A failed exec
        // shows up in FinishChild as "exit 127".
        _exit(127);
    }
    // With its own write end open, the parent would never read end-of-file in FinishChild.
    close(pipe_fds[1]);
    child->pid = pid;
    child->results = pipe_fds[0];
    return true;
}

// Drains the pipe before waiting: a child with more output than the pipe holds would otherwise
// block in write while the parent blocks in wait4.
FinishedChild FinishChild(const StartedChild& child) {
    FinishedChild finished;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(child.results, buffer, sizeof(buffer));
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(child.results);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof(usage));
    // The usage covers the child and the descendants that were waited for, so one left unreaped is
    // missing from cpu_seconds.
    while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    finished.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    finished.exited_cleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status)) finished.how = "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) finished.how = "signal " + std::to_string(WTERMSIG(status));
    std::istringstream lines(text);
    // "frame_ms 2.5" becomes results["frame_ms"] = 2.5, and "error no handle" sets error to "no
    // handle". Lines without a space are skipped, and a repeated name keeps its last value.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("error ", 0) == 0) {
            finished.error = line.substr(6);
            continue;
        }
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        finished.results[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
    }
    return finished;
}

// Copies this process's environment without `name`, then adds it back with `value`; a null value
// just removes it. The "=" in the prefix keeps PATH from matching PATHEXT.
std::vector<std::string> EnvironmentWith(const char* name, const char* value) {
    std::vector<std::string> env;
    const std::string prefix = std::string(name) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*entry);
    }
    if (value != nullptr) env.push_back(prefix + value);
    return env;
}

namespace {

// Tells the child itself from a forked process that inherited this value along with the handler.
pid_t g_child_pid = 0;

// The parent ended (SIGTERM from PR_SET_PDEATHSIG) or someone asked this
// child to end: nothing of the run may stay behind. A process the renderer
// forked without exec inherits the handler; for it SIGTERM keeps its usual
// meaning.
void EndProcessGroup(int signal_number) {
    if (getpid() != g_child_pid) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    // Signal target 0 is the caller's whole process group, this process included. It relies on the
    // setpgid in StartChild; without it the launcher's group would be hit.
    kill(0, SIGKILL);
}

}  // namespace

void PrepareChild() {
    // dup2 cleared the flag. Set again, it keeps programs the child executes from holding the pipe
    // open and FinishChild waiting.
    fcntl(kResultFd, F_SETFD, FD_CLOEXEC);
    // Orphaned descendants are then handed to this process instead of init, so Descendants still
    // finds them and waitpid can collect them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Set before the handler is installed, because the handler compares against it.
    g_child_pid = getpid();
    signal(SIGTERM, &EndProcessGroup);
    if (getppid() == 1) EndProcessGroup(SIGTERM);  // the parent ended before the handler was set
}

// Gives the descendants `seconds` to end by themselves, then kills the rest. Returns how many were
// left to kill, 0 if all ended in time.
int ReapDescendants(double seconds) {
    const int64_t deadline = MonotonicNanos() + static_cast<int64_t>(seconds * 1e9);
    for (;;) {
        // Ended children stay listed in /proc until collected, so they are reaped before the tree
        // is looked at.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (Descendants(getpid()).empty()) return 0;
        if (MonotonicNanos() >= deadline) break;
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    const std::vector<int> left = Descendants(getpid());
    for (int pid : left) kill(pid, SIGKILL);
    // Blocks until waitpid reports that no children remain, including orphans passed up as their
    // parents die.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return static_cast<int>(left.size());
}

// Lists the processes below `pid`, each ahead of its own descendants and without `pid` itself. A
// process that is gone yields an empty list.
std::vector<int> Descendants(int pid) {
    std::vector<int> found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return found;
    std::vector<int> children;
    while (const struct dirent* task = readdir(dir)) {
        if (task->d_name[0] == '.') continue;
        // The kernel lists children under the thread that forked them, so each thread of the
        // process is read.
        std::ifstream list(tasks + "/" + task->d_name + "/children");
        for (int child; list >> child;) children.push_back(child);
    }
    // Closed before recursing, so only one directory is open at a time however deep the tree is.
    closedir(dir);
    for (int child : children) {
        found.push_back(child);
        const std::vector<int> below = Descendants(child);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

namespace {

// The value in kB of the line "<key>: <value> kB" of a /proc file, -1 if none.
double ProcKiB(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The colon test keeps "Pss" from matching a longer key such as "Pss_Anon:".
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':') {
            return std::strtod(line.c_str() + key.size() + 1, nullptr);
        }
    }
    return -1.0;
}

}  // namespace

// PSS divides a shared page among the processes mapping it, so adding it up over the tree doesn't
// count shared memory repeatedly as RSS would. Returns -1 if the root can't be read.
double TreePssKiB(int pid) {
    double total = ProcKiB("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
    if (total < 0) return -1.0;
    for (int descendant : Descendants(pid)) {
        const double pss = ProcKiB("/proc/" + std::to_string(descendant) + "/smaps_rollup", "Pss");
        if (pss > 0) total += pss;  // one that ended meanwhile counts nothing
    }
    return total;
}

namespace {

// utime + stime of one process (fields 14 and 15 of its stat line), in seconds; 0 when gone.
double ProcessCpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain spaces or ")", so the fields
    // are counted from the last one. In "42 (a b) S 1" the text after it starts at "S", field 3.
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14) ticks += std::atof(field.c_str());
    }
    // Clock ticks to seconds: 250 ticks at 100 per second are 2.5.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

// Counts only processes alive at the call. The time of ended children is not among the fields
// read, so the total can fall between two calls.
double TreeCpuSeconds(int pid) {
    double total = ProcessCpuSeconds(pid);
    for (int descendant : Descendants(pid)) total += ProcessCpuSeconds(descendant);
    return total;
}

double RssKiB(int pid) { return ProcKiB("/proc/" + std::to_string(pid) + "/status", "VmRSS"); }

int OwnPid() { return static_cast<int>(getpid()); }

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can be smaller than the machine, as under taskset; the online count is
    // only the fallback.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return CPU_COUNT(&set);
}

int64_t MonotonicNanos() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// `deadline` is on the clock of MonotonicNanos: 2500000000 splits into 2 s and 500000000 ns. Being
// absolute, it can be reused after an interrupting signal without lengthening the sleep, and one
// already past returns at once.
void SleepUntilNanos(int64_t deadline) {
    struct timespec at;
    at.tv_sec = static_cast<time_t>(deadline / 1000000000);
    at.tv_nsec = static_cast<long>(deadline % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace qx3d_bench
