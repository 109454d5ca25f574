// vsxenvmond, the health agent: watches the server's health hardware through
// the health driver's nodes and publishes it as MIB objects (group 6) in the
// registry sub-directory "health". Start-up builds the fixed objects and runs
// a first poll; every alarm then polls the hardware groups; the exit polls
// once more and removes the agent's objects.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent.h"
#include "agent_obj.h"
#include "build_config.h"
#include "envmond.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_poll.h"
#include "irc.h"
#include "log.h"
#include "oscommon.h"
#include "postmsg.h"

queue_node *obj_list = nullptr;

namespace {

// -x: taken and kept; nothing reads it.
int32_t g_option_x = 0;
// Set once start-up has built the objects: only then does the exit poll.
bool g_started = false;

// 0 to go on, -1 when start-up ends.
int parse_options(int argc, char **argv)
{
    if (argc <= 1) {
        agentlog_fprintf(stderr, "%s: Insufficient parameters  (PEER3001)\n", prog_name);
        print_usage(prog_name);
        agentlog_fprintf(stderr, " Arguments are less \n");
        return -1;
    }
    ignore_peer_exit = 0;
    return agent_getopt(argc, argv, "hp:s:t:ix:", [](int c, const char *arg) {
        switch (c) {
        case 'p': {
            const int32_t seconds = option_number(arg);
            if (seconds < 0) {
                agentlog_fprintf(stderr, "%s: Invalid polling rate  (PEER3002)\n", prog_name);
                return -1;
            }
            set_poll_time(static_cast<uint32_t>(seconds));
            return 0;
        }
        case 's':
        case 't':
            return apply_flag_option(c, arg);
        case 'x':
            g_option_x = option_number(arg);
            return 0;
        default:
            agentlog_fprintf(stderr, "%s: Unknown command line option: %c  (PEER3022)\n", prog_name,
                             optopt != 0 ? optopt : c);
            print_usage(prog_name);
            return -1;
        }
    });
}

// The objects that exist from start-up, in order; -1 at the first that
// cannot be made.
int create_fixed_objects()
{
    for (int (*step)() : {init_os_common, init_health_object, init_health_rev, init_postmsg, init_irc})
        if (step() != 0)
            return -1;
    return 0;
}

}  // namespace

int init_agent(int argc, char **argv)
{
    if (parse_options(argc, argv) != 0)
        return -1;

    agent_obj_set_dir(std::string(VSX_REGISTRY_ROOT) + "/" + HEALTH_SUBDIR);
    remove_registry_entry(agent_obj_dir().c_str());
    make_path(agent_obj_dir().c_str(), 1);

    if (open_health_devices() != 0)
        return -1;
    get_driver_variables();
    if (create_fixed_objects() != 0)
        return -1;

    g_started = true;
    return get_data() == 0 ? 0 : -1;
}

int get_data()
{
    return poll_once();
}

int cleanup_agent()
{
    // A start-up that ended early has nothing to poll.
    if (g_started)
        get_data();
    close_health_devices();
    if (!agent_obj_dir().empty()) {
        remove_registry_entry(agent_obj_dir().c_str());
        if (dir_is_empty(VSX_REGISTRY_ROOT))
            remove_registry_entry(VSX_REGISTRY_ROOT);
    }
    return 0;
}
