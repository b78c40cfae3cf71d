/*
 * Runs a program to its end with its standard streams on pipes and gathers what it wrote, its exit
 * status and its peak memory. run creates the pipes, starts the child and closes the child's ends,
 * pump moves the data until both output streams end, and only then is the child waited for.
 * Failures to create the pipes or start the program are reported as GoogleTest failures, and the
 * small helpers build paths and split output.
 */
#include "tests/support/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// Feeds stdin and drains stdout and stderr together, so no pipe fills up.
void pump(int in, const std::string& input, int out, int err, Outcome& outcome) {
    size_t written = 0;
    // Without input the pipe is closed at once, so a child reading stdin sees its end instead of
    // waiting.
    if (input.empty()) {
        close(in);
        in = -1;
    }
    std::vector<pollfd> fds;
    // The outputs alone decide when to stop: a child may close both without reading all its input,
    // and stdin is then closed after the loop.
    while (out >= 0 || err >= 0) {
        fds.clear();
        if (in >= 0) fds.push_back({in, POLLOUT, 0});
        if (out >= 0) fds.push_back({out, POLLIN, 0});
        if (err >= 0) fds.push_back({err, POLLIN, 0});
        // After an interrupted poll every revents is still 0, so the loop below does nothing and
        // poll is called again.
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (const pollfd& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in) {
                ssize_t n = write(in, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                // A failed write means that the child no longer reads; the rest of the input is
                // dropped and its output is still collected.
                if (n < 0 || written == input.size()) {
                    close(in);
                    in = -1;
                }
                continue;
            }
            char buffer[65536];
            // A hang-up also sets revents, so read may return 0 here; that is the end of the
            // stream and closes it below.
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            std::string& sink = p.fd == out ? outcome.out : outcome.err;
            if (n > 0) {
                sink.append(buffer, static_cast<size_t>(n));
            } else {
                close(p.fd);
                (p.fd == out ? out : err) = -1;
            }
        }
    }
    if (in >= 0) close(in);
}

}  // namespace

Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& input) {
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child only the copies made as 0, 1 and 2. If it inherited the write
    // end of its own stdin, it would never see that input end.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Without this, writing to a child that has closed its stdin would kill the test process.
    // Ignored, the signal turns into a write error that pump handles.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up the child's ends before reading: while it held a write end open, the
    // output pipes would never report their end and pump would not return.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << strerror(spawned);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return outcome;
    }
    // Must come before the wait, since a child blocked on a full pipe would never exit.
    pump(in[1], input, out[0], err[0], outcome);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so the peaks of separate runs can be compared. It
    // is repeated when a signal interrupts it.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.peakKilobytes = usage.ru_maxrss;
    // A child ended by a signal has no exit code and gets -1, which no normal exit can produce.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string tool(const std::string& name) { return std::string(VANTRY_BIN_DIR) + "/" + name; }

void mustRun(const std::string& program, const std::vector<std::string>& arguments) {
    Outcome outcome = run(program, arguments);
    // A fatal failure only leaves this function; the calling test goes on.
    ASSERT_EQ(outcome.status, 0) << program << " failed:\n" << outcome.err;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // A last line without a newline still counts, so "a\nb" and "a\nb\n" both give two lines,
        // and blank lines in between are kept as empty strings.
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return result;
}

std::string testdata(const std::string& name) { return std::string(VANTRY_TESTDATA_DIR) + "/" + name; }

}  // namespace testing_support
