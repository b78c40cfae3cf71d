/*
 * Runs work in child processes and measures it, and reads the processor time of this process and
 * its waited-for children. Both ways of starting a child take the clock just before the start and
 * end in the same wait, which fills in the times, peak memory and exit status. If the start or the
 * wait fails, the result keeps its defaults, so callers check the status.
 */
#include "bench/child.h"

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

void await(pid_t pid, Clock::time_point start, Finished& finished) {
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up all those
    // waited for.
    if (wait4(pid, &status, 0, &usage) < 0) return;
    finished.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    finished.processor = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux gives the peak in kilobytes.
    finished.peakMegabytes = double(usage.ru_maxrss) / 1024;
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double waitedChildrenProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Finished runTimed(const std::string& program, const std::vector<std::string>& arguments) {
    Finished finished;
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made onto
    // descriptor 1 stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return finished;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading, or the read would never see the end of the
    // output.
    close(out[1]);
    if (spawned == 0) {
        char buffer[65536];
        // Drained before the wait: a child that fills the pipe blocks until someone reads, so
        // waiting first could hang.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) finished.out.append(buffer, size_t(n));
        await(pid, start, finished);
    }
    close(out[0]);
    return finished;
}

Finished runForked(const std::function<void()>& work) {
    Finished finished;
    // Text still buffered would be copied by the fork and could be printed twice.
    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        // Leaves without flushing stdio or running exit handlers, so the work must flush what it
        // prints.
        _exit(0);
    }
    if (pid > 0) await(pid, start, finished);
    return finished;
}

int linesStartingWith(const std::string& text, const std::string& word) {
    int count = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, word.size(), word) == 0) ++count;
        size_t end = text.find('\n', at);
        // A last line without a newline still counts, and a closing newline adds no empty line.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

}  // namespace bench
