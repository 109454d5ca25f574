/*
 * Spawns programs with fork and execve and follows each through its pid. A pid_ of -1 means
 * nothing is left to signal or reap: running() and wait() both poll with waitpid, and whichever
 * sees the end clears pid_, so a pid the system may reuse is not signalled later. The free
 * functions collect text from a command or a file.
 */
#include "child.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef VSX_BIN_DIR
#error "VSX_BIN_DIR names the directory of the built programs"
#endif

extern char **environ;

std::string bin_dir()
{
    return VSX_BIN_DIR;
}

Child::~Child()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// The source gives up its pid, or its destructor would kill the process that now belongs to this
// object.
Child::Child(Child &&other) noexcept : pid_(other.pid_)
{
    other.pid_ = -1;
}

Child &Child::operator=(Child &&other) noexcept
{
    if (this != &other) {
        this->~Child();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool Child::start(const std::string &path, const std::vector<std::string> &args, const std::string &log_path,
                  const std::vector<std::string> &extra_env)
{
    std::vector<std::string> argv_s;
    // A first argument with a leading dash is an option, not a program name: {"-x"} for /a/prog
    // becomes {"prog", "-x"}, while {"prog", "-x"} stays as it is.
    if (args.empty() || args[0].empty() || args[0][0] == '-') {
        argv_s.push_back(path.substr(path.rfind('/') + 1));
        argv_s.insert(argv_s.end(), args.begin(), args.end());
    } else {
        argv_s = args;
    }
    std::vector<char *> argv;
    for (auto &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char **e = environ; *e != nullptr; ++e)
        env_s.emplace_back(*e);
    env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> envp;
    for (auto &e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        // A test runner may block or ignore signals; the child starts clean.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            std::signal(s, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve failed. The parent's start() still returns true, so a missing
        // program shows up as exit code 127. _exit skips the exit handlers and stdio buffers
        // copied from the parent.
        _exit(127);
    }
    pid_ = pid;
    return true;
}

bool Child::catches(int sig) const
{
    if (pid_ <= 0 || sig < 1 || sig > 64)
        return false;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigCgt:", 0) != 0)
            continue;
        // Bit sig - 1 stands for sig: SIGTERM is 15, so bit 14, and a mask of 4000 hex means it is
        // caught.
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (sig - 1)) & 1;
    }
    return false;
}

bool Child::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    pid_ = -1;
    last_status_ = status;
    return false;
}

bool Child::signal(int sig)
{
    return pid_ > 0 && kill(pid_, sig) == 0;
}

int Child::wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return last_status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return status;
        }
        // Checked after waitpid, so even a zero timeout polls once. pid_ stays set, and the caller
        // can wait again.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// status receives the wait status from pclose, not the exit code; standard error is captured only
// if the command redirects it.
std::string run_capture(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (status)
        *status = st;
    return out;
}

// A file that cannot be opened gives an empty string, so a log can be polled before its program
// has created it.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
