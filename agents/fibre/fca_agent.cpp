/*
 * Runs one agent pass over the fibre array objects and looks after the trap files. do_fca builds
 * the lists on its first call; later it probes the configuration and rebuilds them only when
 * something changed, then updates the lists, checks traps, and writes the objects and then the
 * boxes. Everything carried between passes lives in the one fca_agent from fca_agent_state. Only a
 * fully successful pass reaches the sweep and the housekeeping counter.
 */
#include "fca_agent.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "agent.h"
#include "fca_objects.h"
#include "fca_traps.h"

namespace {

bool is_trap_name(const char *name)
{
    return std::strncmp(name, "trap", 4) == 0 && std::strchr(name, '/') == nullptr;
}

// The regular files of dir whose names pass keep, as full paths, sorted.
std::vector<std::string> files_of(const std::string &dir, bool (*keep)(const char *), size_t max)
{
    std::vector<std::string> out;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return out;
    // The cap is applied in readdir order, before sorting, so when a directory holds more than max
    // matches the sort orders the kept names but does not choose them. lstat leaves symbolic links
    // out, even links to regular files. A directory that cannot be opened gives an empty list.
    while (const dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || !keep(e->d_name))
            continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        out.push_back(path);
        if (out.size() >= max)
            break;
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool any_name(const char *) { return true; }

}  // namespace

fca_agent &fca_agent_state()
{
    static fca_agent agent;
    return agent;
}

void fca_empty_directory(const std::string &dir)
{
    // The listing is complete before the first unlink, so the directory is not altered while it is
    // being read.
    for (const std::string &path : files_of(dir, any_name, SIZE_MAX))
        ::unlink(path.c_str());
}

void fca_trap_housekeeping(fca_agent &agent)
{
    for (const std::string &path : agent.trap_files)
        ::unlink(path.c_str());
    agent.trap_files.clear();
    // trap.0 is made before the listing, so it is listed too and gets deleted and made afresh next
    // time. O_NOFOLLOW refuses a symbolic link of that name, and futimens gives an already
    // existing file the current time.
    const std::string zero = agent.fca_dir + "/trap.0";
    const int fd = ::open(zero.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        ::futimens(fd, nullptr);
        ::close(fd);
    }
    agent.trap_files = files_of(agent.fca_dir, is_trap_name, FCA_TRAP_FILES_MAX);
}

int do_fca(fca_agent &agent)
{
    fca_lists &lists = agent.lists;
    // first_pass is cleared only after CreateFcaLists succeeds, so a failed creation is tried
    // again on the next call.
    if (agent.first_pass) {
        agent.trap_files.clear();
        if (CreateFcaLists(lists) != 0) {
            std::fprintf(stderr, "\n Cannot create global FcaList \n");
            return -1;
        }
        probe_fca_config(lists);
        lists.changed = false;
        agent.first_pass = false;
        agent.change = 0;
    } else {
        const int probe = probe_fca_config(lists);
        if (probe != 0 || lists.changed) {
            // Whatever the reason, a rebuild sweeps what it no longer finds.
            agent.change = 1;
            lists.changed = false;
            if (rebuild_fca_lists(lists) != 0) {
                std::fprintf(stderr, "Error in CreateFcaLists.\n");
                return -1;
            }
        } else {
            agent.change = 0;
        }
    }
    const int updated = UpdateFcaLists(lists);
    if (updated != 0) {
        end_fca_pass(lists);
        std::fprintf(stderr, "\n Cannot update global FcaList \n");
        return -1;
    }
    check_fca_traps(agent);
    const int change = agent.change;
    const bool objects = do_update_fca_all(lists, change, get_poll_time()) == 0;
    if (!objects)
        std::fprintf(stderr, "\n Cannot do_update_fca_all  \n");
    const bool boxes = objects && do_update_fca_Ss_all(fca_boxes(), change) == 0;
    if (objects && !boxes)
        std::fprintf(stderr, "\n Cannot do_update_fca_Ss_all  \n");
    // Once UpdateFcaLists has been called, end_fca_pass runs on success and failure alike.
    end_fca_pass(lists);
    // Leaving here skips the sweep, because objects that a failed pass did not refresh would look
    // stale.
    if (!boxes)
        return -1;
    if (change)
        fca_sweep_stale();
    if (++agent.housekeeping >= FCA_HOUSEKEEPING_PASSES) {
        agent.housekeeping = 0;
        fca_trap_housekeeping(agent);
    }
    return 0;
}
