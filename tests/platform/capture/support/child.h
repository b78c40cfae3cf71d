#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace capture_testing {

struct Finished {
    int status = -1;  // exit status; -1 when ended by a signal or killed for taking too long
    std::string out, err;  // what was not read line by line before
};

struct Identity {
    uid_t user;
    gid_t group;
};

struct Launch {
    std::vector<std::string> environment = {};  // "NAME=value" sets, "NAME" alone removes
    std::string folder = {};                    // working folder, when not empty
    std::optional<Identity> identity = {};      // whom to run as, when not this process's user
};

// A process the test talks to while it runs: lines in on stdin, lines out on
// stdout, every wait bounded. Killed if still running at the end of scope.
class Child {
public:
    // Runs the program with the arguments (argv[0] is the program).
    Child(const std::string& program, const std::vector<std::string>& arguments, const Launch& launch = {});
    // Runs body in a forked copy of this process, which ends with status 0 if
    // body returns.
    Child(const std::function<void()>& body, const Launch& launch = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The next stdout line without its line feed; nothing when stdout ended
    // or the time ran out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    void send(const std::string& text);
    void closeInput();
    void signal(int number);
    // Closes stdin and waits for the end (killing the process when the time
    // runs out), with everything it wrote that was not read yet.
    Finished finish(std::chrono::milliseconds timeout);

private:
    void start(const std::function<void()>& exec, const Launch& launch);
    bool pump(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string outBuffer_, errBuffer_;
};

}  // namespace capture_testing
