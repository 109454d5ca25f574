// vsxarrayd, the drive array agent: finds the array controllers behind the
// vdnarray and vrqif drivers, identifies them on every pass and publishes
// MIB group 3 in the registry sub-directories xra and stsys.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent.h"
#include "agent_obj.h"
#include "array_common.h"
#include "arrayd.h"
#include "array_objects.h"
#include "build_config.h"
#include "log.h"
#include "platform.h"

// Starts the agent and paces its passes. init_agent reads the options, prepares the registry
// directories, installs the object steps and makes the first pass. get_data then makes a pass or
// lets the time go by, depending on g_tick_count. A successful get_data call arms the next alarm,
// while a failed pass returns -1 without arming one.
queue_node *obj_list = nullptr;

namespace {

uint32_t g_tick_count = 0;

int parse_options(int argc, char **argv)
{
    return array_agent_options(argc, argv, "hp:s:t:i");
}

// "create_xra" beside the program file, run only when root owns it and
// nobody else may write it (nor the directory it lies in).
void run_create_xra()
{
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the NUL stored below.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "%s: create_xra not run: the program's directory is unknown\n", prog_name);
        return;
    }
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    const std::string path = dir + "/create_xra";
    struct stat file {}, folder {};
    const char *why = nullptr;
    if (::stat(path.c_str(), &file) != 0)
        why = "it is not there";
    else if (!S_ISREG(file.st_mode) || file.st_uid != 0 || (file.st_mode & (S_IWGRP | S_IWOTH)))
        why = "it is not a file that root owns and only root may change";
    else if (::stat(dir.c_str(), &folder) != 0 || folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)))
        why = "its directory may be changed by others than root";
    if (why != nullptr) {
        std::fprintf(stderr, "%s: %s not run: %s\n", prog_name, path.c_str(), why);
        return;
    }
    char out[80];
    agent_command(path, out, sizeof out);
}

// The text after "Release = " of the release probe's last such line.
void probe_release()
{
    std::string output;
    if (vsx::platform().run_command("(uname -X) 2>&1", output) < 0)
        return;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        // A line of 300 characters is taken as pieces of 255 and the rest, and a piece that begins
        // with the label counts like a line. Without a match release_text() keeps its value.
        for (size_t piece = at; piece < end; piece += 255) {  // lines read 255 characters at a time
            std::string line = output.substr(piece, std::min<size_t>(255, end - piece));
            if (line.rfind("Release = ", 0) != 0)
                continue;
            line.erase(0, 10);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            release_text() = line.substr(0, 255);
        }
        at = end;
    }
}

void rearm(uint32_t seconds)
{
    alarm(seconds);
}

}  // namespace

int init_agent(int argc, char **argv)
{
    if (parse_options(argc, argv) != 0)
        return -1;

    agent_obj_set_dir(xra_dir());
    make_path(xra_dir().c_str(), 1);
    make_path(stsys_dir().c_str(), 1);
    run_create_xra();
    probe_release();
    // Has to come before the passes that call the steps; until then the table holds steps that do
    // nothing.
    array_install_object_steps();

    if (do_xra() != 0 || do_misc() != 0)
        return -1;
    return 0;
}

// The first five calls run do_xra alone and arm a fifth of the poll time, at least one second,
// since alarm(0) would cancel the alarm. Later calls work when the count is a multiple of the
// divisor: with poll time 30 and divisor 4, five calls arm 6 seconds, and then passes with do_misc
// fall on counts 8, 12 and 16.
int get_data()
{
    alarm(0);
    // Starting again from 0 also repeats the five short intervals.
    if (g_tick_count == 0xFFFFFFFF)
        g_tick_count = 0;
    const uint32_t poll = get_poll_time();
    if (g_tick_count < 5) {
        ++g_tick_count;
        if (do_xra() != 0) {
            std::printf("%s: do_xra() failed\n", prog_name);
            std::fflush(stdout);
            return -1;
        }
        rearm(poll / 5 > 0 ? poll / 5 : 1);
        return 0;
    }
    if (g_tick_count % std::max<uint32_t>(array().poll_divisor, 1) == 0) {
        ++g_tick_count;
        if (do_xra() != 0) {
            std::printf("%s: do_xra() failed\n", prog_name);
            std::fflush(stdout);
            return -1;
        }
        if (do_misc() != 0) {
            std::printf("%s: do_misc() failed\n", prog_name);
            std::fflush(stdout);
            return -1;
        }
        rearm(poll);
        return 0;
    }
    rearm(poll);
    ++g_tick_count;
    return 0;
}

int cleanup_agent()
{
    return array_cleanup_agent(xra_dir(), stsys_dir());
}
