// vsxremoted, the remote management board agent: publishes the board's
// state as MIB objects (group 9) in the registry sub-directory "vtqm",
// carries out the SETs of a few of them and raises traps 9003 to 9010.
// Start-up clears the sub-directory, opens the board, makes the SMIF
// handshake, gives the board the host's time, builds the module objects and
// runs the first poll; every alarm then polls the board's groups.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent.h"
#include "agent_obj.h"
#include "build_config.h"
#include "lib.h"
#include "log.h"
#include "platform.h"
#include "remoted.h"
#include "tqm.h"

queue_node *obj_list = nullptr;

namespace {

constexpr int OPEN_ATTEMPTS = 5;
constexpr unsigned OPEN_PAUSE = 5;
constexpr unsigned OPEN_GIVE_UP_PAUSE = 30;
constexpr uint32_t MAX_POLL = 60;

void usage()
{
    print_usage(prog_name);
    agentlog_fprintf(stderr, "  -d arg : Configure debug:\n");
    agentlog_fprintf(stderr, "             OK     - enable debug\n");
    agentlog_fprintf(stderr, "             NOT_OK - disable debug\n");
}

int parse_options(int argc, char **argv)
{
    set_poll_time(1);
    if (argc <= 1) {
        agentlog_fprintf(stderr, "%s: Insufficient parameters  (PEER3001)\n", prog_name);
        usage();
        return -1;
    }
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "hp:s:t:d:i")) != -1) {
        switch (c) {
        case 'h':
            usage();
            return -1;
        case 'i':
            break;
        case 'p': {
            int32_t seconds = option_number(optarg);
            if (seconds < 0) {
                agentlog_fprintf(stderr, "%s: Invalid polling rate  (PEER3002)\n", prog_name);
                agentlog_fprintf(stderr, "vdnrb2d : init_agent : poll time %d\n", seconds);
                return -1;
            }
            if (static_cast<uint32_t>(seconds) > MAX_POLL)
                seconds = MAX_POLL;
            set_poll_time(static_cast<uint32_t>(seconds));
            break;
        }
        case 's':
        case 't':
            if (apply_flag_option(c, optarg) != 0)
                return -1;
            break;
        case 'd': {
            const int32_t flag = option_flag(optarg);
            if (flag == 9999)
                agentlog_fprintf(stderr, "vdnrb2d : Invalid Debug Flag Setting\n");
            tqm_debug = flag == 0 ? 1 : 0;
            break;
        }
        default:
            agentlog_fprintf(stderr, "%s: Unknown command line option: %c  (PEER3022)\n", prog_name,
                             optopt != 0 ? optopt : c);
            usage();
            return -1;
        }
    }
    return 0;
}

// The board's node, tried 5 times 5 s apart; a node that stays shut costs
// 30 s more before the start fails.
int open_board()
{
    int err = 0;
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        if (attempt > 0)
            vsx::platform().sleep(OPEN_PAUSE);
        tqm_fd = vsx::platform().open(VTQM_DEVICE, O_RDWR);
        if (tqm_fd >= 0)
            return 0;
        err = errno;
    }
    tqm_fd = -1;
    switch (err) {
    case EPERM:
        agentlog_fprintf(stderr, "vdnrb2d : Permission denied. Agent execution should be done from root.\n");
        break;
    case ENOENT:
    case EIO:
    case ENODEV:
        agentlog_fprintf(stderr, "vdnrb2d : Open failed as initialisation of theVarden Tessary Board failed. Please "
                                 "check Varden Tessary Board configuration. \n");
        break;
    default:
        agentlog_fprintf(stderr, "vdnrb2d : Unable to open Varden Tessary Board.Please check the Varden Tessary "
                                 "Board configuration \n");
        break;
    }
    vsx::platform().sleep(OPEN_GIVE_UP_PAUSE);
    return -1;
}

void clear_subdir()
{
    delete_obj(&obj_list, nullptr, 0);
    if (!dir_is_empty(agent_obj_dir().c_str()))
        remove_registry_entry(agent_obj_dir().c_str());
    make_path(agent_obj_dir().c_str(), 1);
}

// One poll step; a failed one is logged and the poll goes on.
void step(int (*fn)(), const char *name, bool &failed)
{
    if (fn() == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : %s failed in this poll\n", name);
        failed = true;
    }
}

// The SNMP pass-through process; the agent goes on without it when the
// fork fails.
void start_pass_through()
{
    const pid_t agent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        pass_through_main(agent);
    if (pid < 0)
        agentlog_fprintf(stderr, "vsxremoted : fork of the SNMP pass thru process failed, errno %d\n", errno);
    else
        pass_through_pid = pid;
}

}  // namespace

int init_agent(int argc, char **argv)
{
    if (parse_options(argc, argv) != 0)
        return -1;

    agent_obj_set_dir(std::string(VSX_REGISTRY_ROOT) + "/" + VTQM_SUBDIR);
    clear_subdir();

    if (open_board() != 0)
        return -1;
    const int smif = set_smif(0);
    if (smif != TQM_OK) {
        agentlog_fprintf(stderr, "vdnrb2d : SMIF set SMIF_bit/SNMP_bit failed \n");
        if (smif == 3)
            return -1;
    }
    if (set_smif_time() != TQM_OK)
        agentlog_fprintf(stderr, "vdnrb2d : SMIF set time failed \n");
    if (do_misc() == 0) {
        agentlog_fprintf(stderr, "vdnrb2d : do_misc() routine failed \n");
        return -1;
    }
    if (do_common() == 0) {
        agentlog_fprintf(stderr, "vdnrb2d : do_common() routine failed \n");
        return -1;
    }
    if (tqm_class == TQM_CLASS_YQP && do_niccfg() == TQM_FAILED) {
        agentlog_fprintf(stderr, "vdnrb2d : do_niccfg() routine failed \n");
        return -1;
    }
    if (get_data() == -1)
        return -1;
    start_pass_through();
    return 0;
}

int get_data()
{
    bool failed = false;
    if (tqm_class == TQM_CLASS_ZBK) {
        if (tqm_debug)
            agentlog_fprintf(stderr, "vdnrb2d : get_zbk_data() called\n");
        alarm(0);
        step(do_ctlr, "do_ctlr", failed);
        step(do_comm, "do_comm", failed);
        step(do_event, "do_event", failed);
    } else if (tqm_class == TQM_CLASS_YQP) {
        if (tqm_debug)
            agentlog_fprintf(stderr, "vdnrb2d : get_yqp_data() called\n");
        alarm(0);
        step(do_ctlr, "do_ctlr", failed);
        if (!model4_board)
            step(do_yqpcomm, "do_yqpcomm", failed);
        step(do_event, "do_event", failed);
        step(do_nicstat, "do_nicstat", failed);
        step(do_niccfg, "do_niccfg", failed);
    } else {
        agentlog_fprintf(stderr, "vdnrb2d : get_data : invalid - vtqm_tqm_class\n");
        return -1;
    }
    alarm(get_poll_time());
    // A failed step leaves its objects as they were; the next poll tries
    // again.
    return 0;
}

int cleanup_agent()
{
    alarm(0);
    if (tqm_debug)
        agentlog_fprintf(stderr, "vdnrb2d Agent is brought down \n");
    // The pass-through process ends with the agent: a restarted agent
    // starts its own, and two would compete for the board's packets.
    if (pass_through_pid > 0) {
        kill(pass_through_pid, SIGTERM);
        pass_through_pid = 0;
    }
    delete_obj(&obj_list, nullptr, 0);
    if (!agent_obj_dir().empty() && dir_is_empty(agent_obj_dir().c_str()))
        remove_registry_entry(agent_obj_dir().c_str());
    if (tqm_fd >= 0) {
        tqm_request(tqm_fd, TQM_REQ_5A03, nullptr);
        vsx::platform().close(tqm_fd);
        tqm_fd = -1;
    }
    return 0;
}
