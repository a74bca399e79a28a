/*
 * Starts a child with its three standard streams on pipes, then feeds and drains them from one
 * poll loop. Input goes out in the same loop that collects output, so a child that fills its
 * output pipe before reading all its input does not deadlock with the parent. send() only queues;
 * bytes move when pump_until() or finish() runs step(). A descriptor of -1 means closed, and both
 * outputs at -1 end the loops. finish() reaps the child and sets pid_ to -1, so the destructor
 * kills nothing.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                               bool own_session) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Writing to a child that has exited then fails with EPIPE, which step() handles, instead of
    // ending this process.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (own_session) setsid();
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Were the child to keep in_pipe[1], its own standard input would never reach end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        for (const std::string& entry : env) {
            size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held a write end of the output pipes, read() could never report their end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // POLLOUT promises only some room, so a blocking write of a long queue could stall while the
    // child waits for its output to be read.
    fcntl(in_fd_, F_SETFL, O_NONBLOCK);
    fcntl(in_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(out_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(err_fd_, F_SETFD, FD_CLOEXEC);
}

RunningProcess::~RunningProcess() {
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void RunningProcess::close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void RunningProcess::send(const std::string& bytes) { pending_ += bytes; }

void RunningProcess::close_input() {
    close_after_pending_ = true;
    if (pending_.empty()) close_fd(in_fd_);
}

void RunningProcess::step(int timeout_ms) {
    pollfd fds[3];
    int n = 0;
    if (in_fd_ >= 0 && !pending_.empty()) fds[n++] = {in_fd_, POLLOUT, 0};
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) return;
    if (poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return;
    char buffer[65536];
    for (int i = 0; i < n; ++i) {
        // POLLHUP and POLLERR pass too, leading to the read or write that notices the closed end.
        if (fds[i].revents == 0) continue;
        const int fd = fds[i].fd;
        if (fd == in_fd_) {
            ssize_t w = write(fd, pending_.data(), pending_.size());
            if (w > 0) pending_.erase(0, static_cast<size_t>(w));
            if (w < 0 && errno != EAGAIN && errno != EINTR) pending_.clear();  // the reader is gone
            if (pending_.empty() && close_after_pending_) close_fd(in_fd_);
        } else {
            ssize_t r = read(fd, buffer, sizeof buffer);
            if (r > 0) {
                (fd == out_fd_ ? result_.out : result_.err).append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close_fd(fd == out_fd_ ? out_fd_ : err_fd_);
            }
        }
    }
}

bool RunningProcess::pump_until(const std::function<bool()>& done) {
    while (!done()) {
        if (out_fd_ < 0 && err_fd_ < 0) return done();
        step(50);
    }
    return true;
}

ProcessResult RunningProcess::finish() {
    close_input();
    while (out_fd_ >= 0 || err_fd_ >= 0) step(-1);
    // Output can end with input still queued; closing here gives a child still reading its end of
    // file before waitpid blocks.
    close_fd(in_fd_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result_;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& env) {
    RunningProcess process(argv, env, false);
    process.send(input);
    return process.finish();
}
