// Enters a private IPC namespace before main; see private_ipc.h.
#include "private_ipc.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool write_file(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd == -1)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool enter_private_ipc()
{
    if (unshare(CLONE_NEWIPC) == 0)
        return true;
    const int root_errno = errno;
    // Without the privilege for that, a user namespace of its own gives it;
    // the process keeps its own user and group ids there, so the files it
    // makes stay its own.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWIPC) == 0) {
        if (write_file("/proc/self/setgroups", "deny") &&
            write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
            write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return true;
        std::fprintf(stderr, "private_ipc: user namespace without id maps: %s\n", std::strerror(errno));
        return true;
    }
    std::fprintf(stderr, "private_ipc: no private IPC namespace (%s, %s); keys of the process id instead\n",
                 std::strerror(root_errno), std::strerror(errno));
    return false;
}

// Before main, while the process has one thread (a user namespace needs that).
[[maybe_unused]] const bool g_private_ipc = enter_private_ipc();

}  // namespace

key_t fresh_seheshm_key()
{
    // Process ids stay below 2^22, so the key is never IPC_PRIVATE or -1.
    const key_t key = static_cast<key_t>(0x5E000000 | (getpid() & 0x00FFFFFF));
    if (const int id = shmget(key, 0, 0); id != -1)
        shmctl(id, IPC_RMID, nullptr);
    return key;
}
