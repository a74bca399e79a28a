// Runs a program as a child process with given standard input, and captures
// its standard output, standard error and exit code (POSIX).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int exit_code = -1;  // -1: did not exit normally (killed by a signal)
    int signal = 0;      // the signal that ended it; 0 when it exited
    std::string out;
    std::string err;
};

// argv[0] is the program's path. env entries "NAME=VALUE" are set in the
// child on top of this process's environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = "",
                          const std::vector<std::string>& env = {});

// A child that runs while the test watches it: its input is sent as the test
// goes, its output collected as it comes. In a session of its own when asked,
// so that a signal to its process group (as a terminal sends Ctrl-C) reaches
// nothing of the test's. A child still running at the end is killed.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool own_session);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Queues bytes for its standard input (written while output is read).
    void send(const std::string& bytes);
    // Its standard input ends once the queued bytes are written.
    void close_input();
    // Moves bytes until done() holds, checked after every step (and at least
    // every 50 ms), or until its output ends; returns done(). No time limit
    // of its own: a test's bound is the suite's time-out.
    bool pump_until(const std::function<bool()>& done);
    // The output so far.
    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }
    // Writes what is queued, reads until its output ends and reaps it.
    ProcessResult finish();

private:
    void step(int timeout_ms);
    void close_fd(int& fd);

    pid_t pid_ = -1;
    int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string pending_;
    bool close_after_pending_ = false;
    ProcessResult result_;
};
