// The real platform: the Linux calls themselves.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform.h"
#include "platform_internal.h"

namespace vsx {

namespace {

// Maps the platform interface onto Linux system calls. The object holds no state: simple methods
// forward to the call of the same name, while read_file(), read_phys() and pci_config_read() open,
// read and close within one call and save errno across close() when a read fails. Port access
// depends on the calling thread's I/O permissions, so ioperm() or iopl() must succeed before inb()
// or outb(). run_command() goes to run_shell_command(), which needs no object.
class LinuxPlatform final : public Platform {
public:
    std::string name() const override { return "linux"; }

    int open(const char *path, int flags) override { return ::open(path, flags, 0666); }
    int close(int handle) override { return ::close(handle); }
    int ioctl(int handle, unsigned long request, void *arg) override { return ::ioctl(handle, request, arg); }
    ssize_t read(int handle, void *buf, size_t len) override { return ::read(handle, buf, len); }
    ssize_t write(int handle, const void *buf, size_t len) override { return ::write(handle, buf, len); }

    // Reads to the end without asking for the size, so it also suits /proc files, which report
    // size 0. On failure out is empty, not partly filled.
    bool read_file(const char *path, std::string &out) override {
        out.clear();
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                int e = errno;
                ::close(fd);
                out.clear();
                errno = e;
                return false;
            }
            if (n == 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        return true;
    }

    int read_phys(uint64_t address, void *buf, size_t len) override {
        // Keeps address + got within the signed off_t. The first test keeps the subtraction in the
        // second from wrapping.
        if (address > static_cast<uint64_t>(INT64_MAX) || len > static_cast<uint64_t>(INT64_MAX) - address) {
            errno = EINVAL;
            return -1;
        }
        int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;  // errno tells: ENOENT in a container, EPERM under lockdown
        auto *out = static_cast<unsigned char *>(buf);
        size_t got = 0;
        while (got < len) {
            ssize_t n = ::pread(fd, out + got, len - got, static_cast<off_t>(address + got));
            if (n < 0 && errno == EINTR)
                continue;
            // All or nothing: an early end sets no errno, so it is reported as EIO.
            if (n <= 0) {
                int e = n == 0 ? EIO : errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        return 0;
    }

    // The kernel's copy of each function's configuration space, read only,
    // from /sys/bus/pci/devices/0000:BB:DD.F/config (domain 0: the only one
    // the PCI BIOS knows). The routing table has no such source.
    int pci_config_read(int bus, int device, int function, int offset, void *buf, size_t len) override {
        // Only the first 256 bytes can be asked for: offset 252 passes with length 4 and fails
        // with length 5. Offset 256 passes with length 0.
        if (bus < 0 || bus > 255 || device < 0 || device > 31 || function < 0 || function > 7 || offset < 0 ||
            offset > 256 || len > static_cast<size_t>(256 - offset) || (len > 0 && !buf)) {
            errno = EINVAL;
            return -1;
        }
        char path[64];
        // Bus 0, device 31, function 3 gives 0000:00:1f.3.
        std::snprintf(path, sizeof path, "/sys/bus/pci/devices/0000:%02x:%02x.%x/config", bus, device, function);
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // ENODEV means that PCI is there but not this function; ENOENT means that sysfs shows
            // no PCI devices directory.
            if (errno == ENOENT)
                errno = ::access("/sys/bus/pci/devices", F_OK) == 0 ? ENODEV : ENOENT;
            return -1;
        }
        auto *out = static_cast<unsigned char *>(buf);
        size_t got = 0;
        while (got < len) {
            ssize_t n = ::pread(fd, out + got, len - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                int e = n == 0 ? EIO : errno;  // past what the kernel shows this user
                ::close(fd);
                errno = e;
                return -1;
            }
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        return 0;
    }

    int pci_routing_table(std::string &bytes) override {
        bytes.clear();
        errno = ENOENT;
        return -1;
    }

    int iopl(int level) override { return ::iopl(level); }
    int ioperm(unsigned long from, unsigned long count, int turn_on) override { return ::ioperm(from, count, turn_on); }
    uint8_t inb(uint16_t port) override { return ::inb(port); }
    void outb(uint8_t value, uint16_t port) override { ::outb(value, port); }

    int run_command(const std::string &command, std::string &output) override {
        return run_shell_command(command, output);
    }

    unsigned sleep(unsigned seconds) override { return ::sleep(seconds); }
    std::time_t time() override { return ::time(nullptr); }
};

}  // namespace

// Returns the exit status, 128 plus the signal number for a killed shell, or -1 when the pipe or
// the fork failed. output gets standard output and error through one pipe, in the order they were
// written.
int run_shell_command(const std::string &command, std::string &output) {
    output.clear();
    int fds[2];
    // Close-on-exec keeps these descriptors out of the command; the copies dup2() makes at 1 and 2
    // lack the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        errno = e;
        return -1;
    }
    if (pid == 0) {
        // Standard output and error into the pipe; no input.
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        int null = ::open("/dev/null", O_RDONLY);
        // If descriptor 0 was closed, open() returns 0 itself and nothing is left to move.
        if (null >= 0 && null != 0) {
            ::dup2(null, 0);
            ::close(null);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    // End of file comes only when every writer has closed, hence the close of the parent's write
    // end above. A background process that keeps the output open holds this loop up.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // The wait comes after the reading: a command blocked on a full pipe would never exit.
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid)
            break;
        if (errno == EINTR)
            continue;
        return 0;  // reaped elsewhere (SIGCHLD ignored): it ran, status unknown
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A shell killed by signal 9 gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::unique_ptr<Platform> make_linux_platform() {
    return std::make_unique<LinuxPlatform>();
}

}  // namespace vsx
