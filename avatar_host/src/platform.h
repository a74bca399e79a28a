// The operating-system calls of avatar_host, in one place: terminals,
// interrupts, file globs and the ffmpeg child processes (files by UTF-8 name
// are avatar_setup's file_platform.h, included here; loading the entry
// library and locating the program are the entry loader's). platform_posix.cpp implements them for
// Linux, platform_windows.cpp for Windows (wide-character calls, the program's text being UTF-8
// throughout).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Files by UTF-8 name and temporary folders, shared with the other hosts
// through avatar_setup.
#include "avatar_setup/file_platform.h"

namespace host_platform {

// The program's arguments as UTF-8 (on Windows read from the wide command
// line, as argv holds them in the ANSI code page).
std::vector<std::string> utf8_arguments(int argc, char** argv);

bool is_terminal(std::FILE* stream);

// Switches a standard stream to binary (no newline translation); no-op here.
void set_binary_mode(std::FILE* stream);

// Writing into a pipe whose reader has gone must give an error, not kill us.
void ignore_broken_pipe();

// Ctrl-C and its kin: SIGINT and SIGTERM here, the console's Ctrl-C and
// Ctrl-Break events on Windows. The first one only sets the flag that
// interrupt_requested() reads, so the run can finish the frame in hand and
// close its outputs; the second one ends the process at once (by that signal,
// as if no handler were there; exit code 130 on Windows). Blocking calls are
// not cut short by the first (SA_RESTART).
void watch_interrupts();
bool interrupt_requested();

// Renames from to to, replacing a file of that name (Windows' rename would
// refuse); false and error set on failure.
bool replace_file(const std::string& from, const std::string& to, std::string& error);

// Paths matching a shell wildcard pattern, sorted; empty when none match.
std::vector<std::string> expand_glob(const std::string& pattern);

// Full path of an executable found on PATH, "" when there is none.
std::string find_on_path(const std::string& program);

// A child process (ffmpeg, ffprobe) with a pipe to its standard input or from
// its standard output, and its standard error kept in a temporary file so
// that a failure can be reported with the child's own words.
enum class ChildPipe {
    ToInput,     // we write what the child reads
    FromOutput,  // we read what the child writes
};

struct ChildProcess {
    std::FILE* pipe = nullptr;    // our end of the pipe
    std::FILE* errors = nullptr;  // the child's standard error, read back from the start
    std::intptr_t id = -1;        // process id (POSIX) or process handle (Windows)
};

// Starts argv[0] (looked up on PATH) with the given arguments, no shell.
// The child does not get the terminal's Ctrl-C (a process group of its own
// here, no console on Windows): the program decides when it stops, and an
// encoder that is stopped by closing its input leaves a whole file.
bool start_child(const std::vector<std::string>& argv, ChildPipe pipe, ChildProcess& child,
                 std::string& error);

// Closes our end of the pipe and waits for the child; returns its exit code,
// or -1 when it did not exit normally. The errors file stays readable.
int finish_child(ChildProcess& child);

}  // namespace host_platform
