/*
 * Points descriptor 1 at a temporary file and later restores it and reads the file back. The saved
 * descriptor marks a redirection that the destructor still has to undo.
 */
#include "stdout_capture.h"

#if defined(_WIN32)
#include <io.h>
#define qx_dup _dup
#define qx_dup2 _dup2
#define qx_close _close
#define qx_fileno _fileno
#else
#include <unistd.h>
#define qx_dup dup
#define qx_dup2 dup2
#define qx_close close
#define qx_fileno fileno
#endif

namespace qx_test {

StdoutCapture::~StdoutCapture() {
    if (saved_fd_ >= 0) Stop();
}

bool StdoutCapture::Start() {
    // Text buffered earlier must reach the real output, not the capture.
    std::fflush(stdout);
    file_ = std::tmpfile();
    if (file_ == nullptr) return false;
    saved_fd_ = qx_dup(1);
    if (saved_fd_ < 0 || qx_dup2(qx_fileno(file_), 1) < 0) return false;
    return true;
}

std::string StdoutCapture::Stop() {
    // Flushed while descriptor 1 still leads to the temporary file; after the restore, buffered
    // text would miss the capture.
    std::fflush(stdout);
    if (saved_fd_ >= 0) {
        qx_dup2(saved_fd_, 1);
        qx_close(saved_fd_);
        saved_fd_ = -1;
    }
    std::string out;
    if (file_ != nullptr) {
        std::rewind(file_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) out.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
    }
    return out;
}

}  // namespace qx_test
