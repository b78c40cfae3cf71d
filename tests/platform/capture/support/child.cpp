/*
 * Runs a child process over three pipes and reads its output against deadlines. Both constructors
 * hand start() a last step that ends the forked process, while start() wires the pipes and applies
 * the Launch settings. Output is read in pump() alone, which fills two buffers; readLine() takes
 * lines from the first and finish() takes whatever is left in both. A descriptor of -1 means
 * closed, and a pid_ of -1 means there is no process left to signal or reap.
 */
#include "tests/platform/capture/support/child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace capture_testing {

using Clock = std::chrono::steady_clock;

namespace {

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void applyEnvironment(const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        size_t equals = change.find('=');
        if (equals == std::string::npos) unsetenv(change.c_str());
        else setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
    }
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& arguments, const Launch& launch) {
    start(
        [&] {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(program.c_str(), argv.data());
            // Reached only when execvp fails; 127 is the status shells use for a command not
            // found.
            _exit(127);
        },
        launch);
}

Child::Child(const std::function<void()>& body, const Launch& launch) {
    start(
        [&] {
            body();
            // _exit skips stdio's own flush along with the exit handlers copied from the parent,
            // so printed text must be flushed here.
            std::fflush(stdout);
            _exit(0);
        },
        launch);
}

void Child::start(const std::function<void()>& exec, const Launch& launch) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Writing to a child that has gone then fails with EPIPE, which send() handles, instead of
    // killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    // Text still buffered at the fork would be copied and could be printed twice.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A forked body would otherwise keep its own stdin open, and other children's pipes.
        close_range(3, ~0U, 0);
        // An ignored signal stays ignored across exec, so the default is restored for the program.
        std::signal(SIGPIPE, SIG_DFL);
        applyEnvironment(launch.environment);
        if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(126);
        // The user is changed last: once root is given up, the groups can no longer be set.
        if (launch.identity && (setgroups(0, nullptr) != 0 || setgid(launch.identity->group) != 0 ||
                                setuid(launch.identity->user) != 0))
            _exit(126);
        exec();
    }
    // The parent must drop the child's ends: with its own copy of out[1] open it would never see
    // stdout end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

Child::~Child() {
    if (pid_ > 0) finish(std::chrono::milliseconds(0));
    closeFd(in_);
}

// Reads whatever stdout and stderr offer until one of them gives something or
// the deadline passes; false when there is nothing more to wait for.
bool Child::pump(Clock::time_point deadline) {
    if (out_ < 0 && err_ < 0) return false;
    pollfd fds[2];
    nfds_t count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    // The cast truncates toward zero, so a deadline 0.02 ms past still gives 0 and polls once
    // without waiting.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    int ready = poll(fds, count, static_cast<int>(left));
    if (ready <= 0) return ready < 0 && errno == EINTR;
    for (nfds_t i = 0; i < count; ++i) {
        // A hang-up sets revents too; reading then returns any remaining bytes first and 0
        // afterwards, which closes the descriptor.
        if (!fds[i].revents) continue;
        int& fd = fds[i].fd == out_ ? out_ : err_;
        std::string& buffer = fds[i].fd == out_ ? outBuffer_ : errBuffer_;
        char bytes[4096];
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0) buffer.append(bytes, static_cast<size_t>(n));
        else closeFd(fd);
    }
    return true;
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        size_t end = outBuffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = outBuffer_.substr(0, end);
            // Later lines stay buffered: from "a\nb" this returns "a" and leaves "b" for the next
            // call or for finish().
            outBuffer_.erase(0, end + 1);
            return line;
        }
        if (out_ < 0 || !pump(deadline)) return std::nullopt;
    }
}

void Child::send(const std::string& text) {
    if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) closeFd(in_);
}

void Child::closeInput() { closeFd(in_); }

void Child::signal(int number) {
    if (pid_ > 0) kill(pid_, number);
}

Finished Child::finish(std::chrono::milliseconds timeout) {
    closeFd(in_);
    Finished finished;
    if (pid_ <= 0) return finished;
    const Clock::time_point deadline = Clock::now() + timeout;
    while (pump(deadline)) {
    }
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        // The deadline is shared with the reading above, so a child that closed its output early
        // still gets only the time left.
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // A killed process leaves its pipes' last bytes behind.
    while (pump(Clock::now())) {
    }
    closeFd(out_);
    closeFd(err_);
    finished.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    finished.out = std::move(outBuffer_);
    finished.err = std::move(errBuffer_);
    return finished;
}

}  // namespace capture_testing
