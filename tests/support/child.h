// Programs started by end-to-end tests: spawn with arguments and optional
// environment, standard error (and output) kept in a file, wait with a time
// limit, signal, and always reaped.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class Child {
public:
    Child() = default;
    ~Child();   // kills (SIGKILL) and reaps a child still running
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) noexcept;

    // Starts path with argv (argv[0] is path's base name unless given in
    // args[0]); output and error go to log_path (appended). extra_env holds
    // "NAME=value" entries added to the environment.
    bool start(const std::string &path, const std::vector<std::string> &args, const std::string &log_path,
               const std::vector<std::string> &extra_env = {});
    pid_t pid() const { return pid_; }
    bool running();   // false once it ended (then wait() gives its status)
    // True once the program has a handler for sig (SigCgt of /proc/PID/status):
    // an agent installs its SIGTERM handler only after its start-up, so a
    // SIGTERM sent before that ends it without its clean-up.
    bool catches(int sig) const;
    bool signal(int sig);
    // Waits for the end; returns the wait status, or -1 when the time ran out.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int last_status_ = -1;   // wait status of a child reaped by running()
};

// The directory the project's programs were built into.
std::string bin_dir();
// Runs a command line through /bin/sh and returns its standard output.
std::string run_capture(const std::string &command, int *status = nullptr);
std::string read_file(const std::string &path);
