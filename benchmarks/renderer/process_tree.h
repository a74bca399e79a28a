// The Linux calls of bench_server_scale, behind one small layer: starting a
// child of this program that dies with it, collecting its results and its
// whole CPU time (its descendants' included), the clock, and the memory of a
// process tree as an operator sees it.
#ifndef QX3D_BENCH_PROCESS_TREE_H
#define QX3D_BENCH_PROCESS_TREE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qx3d_bench {

// The descriptor a child writes its results to ("name value" lines).
constexpr int kResultFd = 3;

struct StartedChild {
    int pid = -1;
    int results = -1;  // the read end of the child's result pipe
};

struct FinishedChild {
    bool exited_cleanly = false;  // exit status 0
    std::string how;              // "exit 3", "signal 9" when not
    double cpu_seconds = 0.0;     // user + system, its waited-for descendants included
    std::map<std::string, double> results;
    std::string error;  // an "error ..." line of the child's, if any
};

// Starts this program (/proc/self/exe) with `args` after argv[0] and exactly
// the environment `env` ("NAME=value" entries), its kResultFd the write end
// of a pipe. The child and the processes it starts form a process group of
// their own, which ends when this process ends.
bool StartChild(const std::vector<std::string>& args, const std::vector<std::string>& env, StartedChild* child);

// Reads the child's results to their end, then waits for it.
FinishedChild FinishChild(const StartedChild& child);

// This process's environment without `name`, and with name=value when
// value is not null.
std::vector<std::string> EnvironmentWith(const char* name, const char* value);

// In a child: keeps kResultFd from the processes the renderer starts, makes
// this process the reaper of its orphaned descendants, and kills its whole
// process group on SIGTERM (which it gets when the parent ends).
void PrepareChild();

// In a child: waits up to `seconds` for every descendant to end, then kills
// and reaps those left. Returns how many had to be killed.
int ReapDescendants(double seconds);

// Every descendant of `pid` (children of all its threads, recursively).
std::vector<int> Descendants(int pid);

// The proportional set size of `pid` and all its descendants, and the
// resident set of `pid` alone, in KiB; -1 when not readable.
double TreePssKiB(int pid);
// The user + system CPU time that `pid` and its running descendants have
// used so far, in seconds.
double TreeCpuSeconds(int pid);
double RssKiB(int pid);
int OwnPid();

// How many processors this process may run on (a taskset narrows it).
int UsableProcessors();

int64_t MonotonicNanos();
void SleepUntilNanos(int64_t deadline);

}  // namespace qx3d_bench

#endif
