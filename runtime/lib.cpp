#include "lib.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"

namespace {

// Writes all len bytes unless an error other than EINTR stops it; returns the
// bytes written.
size_t write_all(int fd, const char *data, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t n = write(fd, data + done, len - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
}

}  // namespace

int process_linux_cmd(const char *cmd, char *out, int *length)
{
    if (cmd == nullptr)
        cmd = "";
    const int cap = (out != nullptr && length != nullptr) ? *length : 0;

    // Close-on-exec keeps the pipe out of commands that other threads start
    // at the same time, which would otherwise hold its write end open.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        agentlog_fprintf(stderr, "process_linux_cmd: pipe() failed! command=%s\n", cmd);
        std::exit(1);
    }

    // Between fork and exec the child stays clear of stdio and the time
    // functions (another thread may have held their locks at the fork), so
    // the line it logs when the shell cannot be run is made here.
    char exec_failed[512] = "";
    if (FILE *mem = fmemopen(exec_failed, sizeof exec_failed - 1, "w")) {
        agentlog_fprintf(mem, "process_linux_cmd: child's execv failed! command=%.300s\n", cmd);
        std::fclose(mem);
    }

    // Pending output would otherwise reach the stream twice, once from each
    // process.
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        agentlog_fprintf(stderr, "process_linux_cmd: fork() failed! command=%s\n", cmd);
        return -1;
    }

    if (pid == 0) {
        // dup2 onto the same descriptor would keep close-on-exec set, so a
        // write end that landed on 1 or 2 is moved out of the way first.
        int w = fds[1];
        if (w <= STDERR_FILENO) {
            const int moved = fcntl(w, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved >= 0)
                w = moved;
        }
        dup2(w, STDOUT_FILENO);
        dup2(w, STDERR_FILENO);
        // The caller may ignore SIGCHLD; the shell must be able to wait for
        // the commands of a pipeline.
        signal(SIGCHLD, SIG_DFL);
        execl("/bin/sh", "sh", "-c", cmd, static_cast<char *>(nullptr));

        const int err = errno;
        write_all(STDERR_FILENO, exec_failed, std::strlen(exec_failed));
        static const char what[] = "execl failed: ";
        write_all(STDERR_FILENO, what, sizeof what - 1);
        const char *reason = std::strerror(err);
        write_all(STDERR_FILENO, reason, std::strlen(reason));
        write_all(STDERR_FILENO, "\n", 1);
        _exit(0);
    }

    close(fds[1]);
    const int keep = cap > 1 ? cap - 1 : 0;
    int kept = 0;
    bool read_failed = false;
    char scratch[4096];
    for (;;) {
        char *dst = scratch;
        size_t room = sizeof scratch;
        if (kept < keep) {
            dst = out + kept;
            room = static_cast<size_t>(keep - kept);
        }
        const ssize_t n = read(fds[0], dst, room);
        if (n > 0) {
            if (dst != scratch)
                kept += static_cast<int>(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        read_failed = true;
        break;
    }
    close(fds[0]);
    if (cap >= 1)
        out[kept] = '\0';

    // With SIGCHLD ignored the child is reaped by the system and waitpid
    // fails with ECHILD once it has ended: that counts as finished too.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    if (length != nullptr)
        *length = (read_failed && kept == 0) ? -1 : kept;
    return 0;
}

int send_mail(const char *mail_cmd, const char *text)
{
    if (mail_cmd == nullptr)
        mail_cmd = "";
    if (text == nullptr)
        text = "";

    char file[32];
    std::snprintf(file, sizeof file, "/tmp/mail.%d", static_cast<int>(getpid()));

    // Whatever holds the name now (a stale file, or a link planted to make
    // root write elsewhere) goes; the exclusive, no-follow open then fails
    // rather than reuse anything that appears in between.
    unlink(file);
    const int fd = open(file, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        agentlog_fprintf(stderr, "%s: Can't %s file: %s (PEER3020)\n", "send_mail", "open", file);
        return -1;
    }
    const size_t len = std::strlen(text);
    if (write_all(fd, text, len) != len) {
        close(fd);
        unlink(file);
        agentlog_fprintf(stderr, "%s: Can't %s file: %s (PEER3020)\n", "send_mail", "write", file);
        return -1;
    }
    close(fd);

    std::string cmd = "/bin/su root -c \"";
    cmd += mail_cmd;
    cmd += " < ";
    cmd += file;
    cmd += "\"";
    char output[80];
    int length = sizeof output;
    if (process_linux_cmd(cmd.c_str(), output, &length) != 0)
        agentlog_fprintf(stderr, "%s: Can't send UNIX mail message: %s  (PEER3021)\n", "send_mail",
                         mail_cmd);

    unlink(file);
    return 0;
}

char *text_with_newline(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const size_t len = std::strlen(text);
    char *copy = static_cast<char *>(std::malloc(len + 81));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text, len);
    copy[len] = '\n';
    copy[len + 1] = '\0';
    return copy;
}

int wild_match(const char *text, const char *pattern)
{
    if (text == nullptr || pattern == nullptr)
        return -1;
    // Backtracking to the last "*" only: a later star can absorb anything an
    // earlier one would, so this finds a match exactly when one exists, in
    // time bounded by text length times pattern length.
    const char *t = text;
    const char *p = pattern;
    const char *star = nullptr;
    const char *star_text = nullptr;
    while (*t != '\0') {
        if (*p == '*') {
            star = p++;
            star_text = t;
        } else if (*p != '\0' && (*p == '?' || *p == *t)) {
            ++p;
            ++t;
        } else if (star != nullptr) {
            p = star + 1;
            t = ++star_text;
        } else {
            return -1;
        }
    }
    while (*p == '*')
        ++p;
    return *p == '\0' ? 0 : -1;
}

char *path_slice(char *path, int8_t n)
{
    if (path == nullptr)
        return nullptr;
    char *last = std::strrchr(path, '/');
    if (n < 0) {
        if (last != nullptr)
            *last = '\0';
        else
            path[0] = '\0';
        return path;
    }
    if (n == 0)
        return last != nullptr ? last + 1 : path;

    char *result = path;
    char *component = path;
    int count = 0;
    for (char *c = path; *c != '\0'; ++c) {
        if (*c != '/')
            continue;
        if (++count % n == 0)
            result = component;
        component = c + 1;
    }
    return result;
}

int byte_copy(void *dst, const void *src, int count)
{
    const int n = count & 0xFFFF;
    if (n > 0)
        std::memmove(dst, src, static_cast<size_t>(n));
    return n;
}

int32_t int_array_cmp(const int32_t *a, const int32_t *b, int32_t n)
{
    int32_t i = 0;
    do {
        if (a[i] != b[i]) {
            const int64_t d = static_cast<int64_t>(a[i]) - b[i];
            if (d > std::numeric_limits<int32_t>::max())
                return std::numeric_limits<int32_t>::max();
            if (d < std::numeric_limits<int32_t>::min())
                return std::numeric_limits<int32_t>::min();
            return static_cast<int32_t>(d);
        }
    } while (++i < n);
    return 0;
}
