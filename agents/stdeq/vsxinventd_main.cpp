// vsxinventd, the standard equipment agent: takes an inventory of the
// machine once, at start-up, publishes it as MIB objects in the registry
// sub-directory "stdeq", and afterwards keeps two things alive: the
// processor marks the health agent feeds through the shared segment, and
// the reboot a SET asked for.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent.h"
#include "boardid.h"
#include "build_config.h"
#include "cpu.h"
#include "hwlib.h"
#include "inventory.h"
#include "log.h"
#include "misc.h"
#include "seheshm.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

queue_node *obj_list = nullptr;

namespace {

// -o and -e at or below these treat the machine as not EISA without looking.
constexpr long EISA_SKIP_O = 322;
constexpr long EISA_SKIP_E = 130;

void usage(const char *program)
{
    static const char *const lines[] = {
        "  -p arg : Poll frequency (in seconds)\n",
        "  -i     : Ignore Peer stop message\n",
        "  -s arg : Configure MIB item 'sets':\n",
        "             OK     - enable sets\n",
        "             NOT_OK - disable sets\n",
        "  -t arg : Configure traps:\n",
        "             OK     - enable traps\n",
        "             NOT_OK - disable traps\n",
        "  -a arg : snmp agent flag\n",
        "  -r arg : Configure system reboot\n",
        "             OK     - enable reboot\n",
        "             NOT_OK - disable reboot\n",
    };
    agentlog_fprintf(stderr, "USAGE %s: \n", program);
    for (const char *line : lines)
        agentlog_fprintf(stderr, "%s", line);
}

// A whole decimal number (sign allowed); false for anything else. The poll
// period is refused unless it is one: read as the C library's conversion
// would, a mistyped period became 0 and so a poll every second, and a
// number past the range of int had no defined value.
bool parse_number(const char *text, long *value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

// 0 to go on, -1 when start-up fails.
int parse_options(int argc, char **argv, long *eisa_o, long *eisa_e)
{
    ignore_peer_exit = 1;
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "hae:o:p:s:r:t:i")) != -1) {
        switch (c) {
        case 'p': {
            long seconds = 0;
            if (!parse_number(optarg, &seconds) || seconds < 0 || seconds > 0x7FFFFFFF) {
                agentlog_fprintf(stderr, "%s: Invalid polling rate  (PEER3002)\n", prog_name);
                return -1;
            }
            set_poll_time(static_cast<uint32_t>(seconds));
            break;
        }
        case 's':
            g_stdeq.set_flag = std::strcmp(optarg, "OK") == 0 ? 0 : -1;
            if (set_set_flag(g_stdeq.set_flag) != 0) {
                agentlog_fprintf(stderr, "%s: Bad %s argument: %s  (PEER3005)\n", prog_name, "set", optarg);
                return -1;
            }
            break;
        case 't': {
            int32_t flag = std::strcmp(optarg, "OK") == 0 ? 0 : std::strcmp(optarg, "NOT_OK") == 0 ? -1 : 9999;
            if (set_trap_flag(flag) != 0) {
                agentlog_fprintf(stderr, "%s: Bad %s argument: %s  (PEER3005)\n", prog_name, "trap", optarg);
                return -1;
            }
            break;
        }
        case 'r':
            g_stdeq.reboot_flag = std::strcmp(optarg, "OK") == 0 ? 0 : -1;
            break;
        case 'e':
        case 'o':
            // The leading number of the text, 0 when there is none; only the
            // thresholds above give it a meaning.
            *(c == 'e' ? eisa_e : eisa_o) = std::strtol(optarg, nullptr, 10);
            break;
        case 'a':
            break;
        case 'i':
            ignore_peer_exit = 1;
            break;
        case 'h':
            usage(prog_name);
            return -1;
        default:
            agentlog_fprintf(stderr, "%s: Unknown command line option: %c  (PEER3022)\n", prog_name,
                             optopt != 0 ? optopt : c);
            usage(prog_name);
            return -1;
        }
    }
    return 0;
}

// The inventory sequence: every step writes its objects; only the failures
// named here end it.
int take_inventory()
{
    if (getuid() != 0) {
        agentlog_fprintf(stderr, "You must be root to run this utility\n");
        return -1;
    }
    boardid_set_path(STDEQ_BOARDID_FILE);
    if (build_sinfo(true) != 0 || build_sinfo1(true) != 0)
        return -1;

    collect_service_number();
    collect_identity();

    collect_keyboard();
    collect_rom_versions();
    collect_quick_test_date();
    collect_flash_rom_support();

    collect_isa_cmos();
    collect_security();

    collect_ports();
    collect_diskettes();
    collect_fixed_disks();

    collect_pci();
    if (smbios_present())
        collect_smbios_processors();
    if (g_stdeq.not_eisa == 0)
        collect_eisa();
    if (collect_micropatches() != 0)
        return -1;
    collect_memory_modules();
    collect_rom_caches();
    collect_video();
    collect_server_system_id();

    if (build_sinfo(false) != 0 || build_sinfo1(false) != 0)
        return -1;
    return 0;
}

}  // namespace

int init_agent(int argc, char **argv)
{
    long eisa_o = 999, eisa_e = 999;
    if (parse_options(argc, argv, &eisa_o, &eisa_e) != 0)
        return -1;

    smbios_scan();
    g_stdeq.maker_machine = detect_maker_machine();
    if (g_stdeq.maker_machine) {
        std::printf("This is a Varden Machine.\n");
        std::fflush(stdout);
    }

    if ((eisa_o <= EISA_SKIP_O && eisa_e <= EISA_SKIP_E) || eisa_check() != 0) {
        agentlog_fprintf(stderr, "IS EISA = NOT OK\n");
        g_stdeq.not_eisa = -1;
        g_stdeq.board_id_result = -1;
    } else {
        g_stdeq.not_eisa = 0;
        g_stdeq.board_id_result = read_system_board_id(g_stdeq.board_id);
        if (g_stdeq.board_id_result == 0)
            std::snprintf(g_stdeq.board_id_text, sizeof g_stdeq.board_id_text, "%c%c%c%02X%02X",
                          g_stdeq.board_id[0], g_stdeq.board_id[1], g_stdeq.board_id[2], g_stdeq.board_id[3],
                          g_stdeq.board_id[4]);
    }

    if (seheshm_create(g_stdeq.not_eisa, g_stdeq.board_id_result, g_stdeq.board_id) != 0)
        return -1;

    agent_obj_set_dir(std::string(VSX_REGISTRY_ROOT) + "/" + STDEQ_SUBDIR);
    remove_registry_entry(agent_obj_dir().c_str());
    make_path(agent_obj_dir().c_str(), 1);

    alarm(0);
    if (build_misc() != 0 || take_inventory() != 0 || build_common() != 0)
        return -1;
    alarm(get_poll_time() == 0 ? 1 : get_poll_time());

    seheshm_set_ready();
    return 0;
}

int get_data()
{
    alarm(0);
    sinfo_poll_reboot();
    if (seheshm_area *area = seheshm(); area != nullptr && area->cpu_marks_wanted == 0) {
        cpu_refresh();
        area->cpu_marks_wanted = 1;
    }
    alarm(get_poll_time() == 0 ? 1 : get_poll_time());
    return 0;
}

int cleanup_agent()
{
    seheshm_remove();
    if (!agent_obj_dir().empty()) {
        remove_registry_entry(agent_obj_dir().c_str());
        if (dir_is_empty(VSX_REGISTRY_ROOT))
            remove_registry_entry(VSX_REGISTRY_ROOT);
    }
    smbios_release();
    return 0;
}
