// A problem with what the user asked for (an argument, a file, the library):
// the program stops with exit code 2 and prints the message as one line.
#pragma once

#include <stdexcept>
#include <string>

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// Reads a whole file; throws HostError naming what (e.g. "--params") and path.
std::string read_whole_file(const std::string& what, const std::string& path);
