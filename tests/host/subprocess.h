// Runs a program as a child process with given standard input, and captures
// its standard output, standard error and exit code (POSIX).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int exit_code = -1;  // -1: did not exit normally (killed by a signal)
    std::string out;
    std::string err;
};

// argv[0] is the program's path. env entries "NAME=VALUE" are set in the
// child on top of this process's environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = "",
                          const std::vector<std::string>& env = {});
