#include "log.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "build_config.h"

namespace {

// The prefix is at most 103 characters; the program name is kept whole (up to
// a path component's length) for the messages that start with it.
constexpr size_t kPrefixMax = 103;
constexpr size_t kPathMax = 255;

char g_prefix[kPrefixMax + 1];
char g_prog_name[kPathMax + 1];

}  // namespace

int agentlog_init(const char *argv0)
{
    const char *prog = argv0 ? argv0 : "";
    if (const char *slash = std::strrchr(prog, '/'))
        prog = slash + 1;
    std::snprintf(g_prog_name, sizeof g_prog_name, "%s", prog);

    int rc = 0;
    struct utsname uts;
    char host[sizeof uts.nodename] = "";
    if (uname(&uts) == 0) {
        std::snprintf(host, sizeof host, "%s", uts.nodename);
        if (char *dot = std::strchr(host, '.'))
            *dot = '\0';
    } else {
        rc = -1;
    }

    // Share the room left by the pid and the punctuation " []: " between host
    // and program: each keeps its full length when both fit, otherwise the
    // longer one is cut so that neither drops below half of the room.
    const int pid = static_cast<int>(getpid());
    char pid_text[16];
    const int pid_len = std::snprintf(pid_text, sizeof pid_text, "%d", pid);
    const size_t fixed = 5 + static_cast<size_t>(pid_len > 0 ? pid_len : 0);
    const size_t room = kPrefixMax > fixed ? kPrefixMax - fixed : 0;
    size_t host_len = std::strlen(host);
    size_t prog_len = std::strlen(g_prog_name);
    if (host_len + prog_len > room) {
        const size_t half = room / 2;
        if (host_len > half && prog_len > room - half) {
            host_len = half;
            prog_len = room - half;
        } else if (host_len > half) {
            host_len = room - prog_len;
        } else {
            prog_len = room - host_len;
        }
    }

    const int n = std::snprintf(g_prefix, sizeof g_prefix, "%.*s %.*s[%d]: ",
                                static_cast<int>(host_len), host,
                                static_cast<int>(prog_len), g_prog_name, pid);
    if (n < 0 || static_cast<size_t>(n) > kPrefixMax)
        return -1;
    return rc;
}

const char *agentlog_prog_name()
{
    return g_prog_name;
}

int agentlog_vfprintf(FILE *stream, const char *fmt, va_list ap)
{
    char stamp[32] = "";
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &local);

    // One lock over both writes and the flush keeps the lines of the
    // threads that share a stream whole.
    flockfile(stream);
    int total = -1;
    const int head = std::fprintf(stream, "%s %s", stamp, g_prefix);
    if (head >= 0) {
        const int body = std::vfprintf(stream, fmt, ap);
        if (body >= 0 && std::fflush(stream) == 0)
            total = head + body;
    }
    funlockfile(stream);
    return total;
}

int agentlog_fprintf(FILE *stream, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = agentlog_vfprintf(stream, fmt, ap);
    va_end(ap);
    return n;
}

int remove_registry_entry(const char *path)
{
    if (path == nullptr || *path == '\0')
        return -1;
    if (std::strcmp(path, VSX_REGISTRY_ROOT) == 0)
        return 0;
    if (std::strlen(path) > kPathMax)
        return -1;
    // remove_all removes a symbolic link itself, never what it points to.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return ec ? -1 : 0;
}

int remove_file(const char *path)
{
    if (path != nullptr)
        unlink(path);
    return 0;
}

int make_path(const char *path, int flag)
{
    if (path == nullptr)
        return 0;
    const size_t len = std::strlen(path);
    if (len == 0 || len > kPathMax)
        return 0;
    char buf[kPathMax + 1];
    std::memcpy(buf, path, len + 1);
    for (size_t i = 1; i < len; ++i) {
        if (buf[i] != '/')
            continue;
        buf[i] = '\0';
        mkdir(buf, 0700);
        buf[i] = '/';
    }
    if (flag == 1)
        mkdir(buf, 0700);
    return 0;
}

namespace {

bool is_dot_entry(const char *name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

int dir_is_empty(const char *dir)
{
    DIR *d = dir ? opendir(dir) : nullptr;
    if (d == nullptr)
        return 1;
    int empty = 1;
    while (struct dirent *e = readdir(d)) {
        if (!is_dot_entry(e->d_name)) {
            empty = 0;
            break;
        }
    }
    closedir(d);
    return empty;
}

int next_dir_entry(const char *dir, char *name_out, size_t name_cap, DIR **holder)
{
    if (holder == nullptr)
        return -1;
    if (*holder == nullptr) {
        if (dir == nullptr || (*holder = opendir(dir)) == nullptr)
            return -1;
    }
    while (struct dirent *e = readdir(*holder)) {
        if (is_dot_entry(e->d_name))
            continue;
        const size_t len = std::strlen(e->d_name);
        if (name_out == nullptr || len >= name_cap)
            continue;
        std::memcpy(name_out, e->d_name, len + 1);
        return 0;
    }
    closedir(*holder);
    *holder = nullptr;
    return -1;
}
