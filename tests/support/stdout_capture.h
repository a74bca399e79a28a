// Captures what the process writes to standard output (file descriptor 1)
// between Start and Stop.
#ifndef QX_STDOUT_CAPTURE_H
#define QX_STDOUT_CAPTURE_H

#include <cstdio>
#include <string>

namespace qx_test {

class StdoutCapture {
public:
    StdoutCapture() = default;
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    bool Start();
    std::string Stop();

private:
    std::FILE* file_ = nullptr;
    int saved_fd_ = -1;
};

}  // namespace qx_test

#endif
