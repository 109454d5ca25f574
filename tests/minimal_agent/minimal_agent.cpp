// vsxminid: the smallest agent built on the skeleton, for tests and the demo.
// It publishes one scalar object mini/status and counts its polls there.
//
//   vsxminid [-p secs] [-s OK|NOT_OK] [-t OK|NOT_OK] [-i] [-h]
//            [-T n]   send trap 9001 every n polls
//            [-w ms]  spend ms in every poll (to catch signals mid-poll)
//            [-L n]   pad the text of trap 9001 to n characters
//            [-K]     name the process in the text of trap 9001 ("poll 3
//                     pid 812") and log each such trap once it is handed
//                     to the skeleton, so that a test can account for it
//            [-M n]   also publish objects the server peer manager serves:
//                     stdeq/misc (group 1 scalars) and n rows stdeq/cpu.1..n;
//                     a SET of vdnSeOsCommonPollFreq sends trap 9003 with
//                     that item and vdnSeIsaCmosRaw, and with -T every n-th
//                     poll also sends trap 9004 on stdeq/cpu.1 with its
//                     vdnSeCpuName and vdnSeCpuStatus
//
// Items of mini/status:
//   0 vdnMiniPolls    UNSIGNED  read-only   polls so far
//   1 vdnMiniText     STRING 16 read-write  stored as sent
//   2 vdnMiniLevel    SIGNED    read-write  hook: refuses negative values at
//                                           check; a commit sends trap 9002
//   3 vdnMiniLocked   SIGNED    read-write, disabled
//   4 vdnMiniVeto     SIGNED    read-write  hook: accepts the check, refuses
//                                           the commit
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "agent.h"
#include "build_config.h"
#include "log.h"

queue_node *obj_list = nullptr;

namespace {

struct status_values {
    uint32_t polls;
    char text[16];
    int32_t level;
    int32_t locked;
    int32_t veto;
};

obj_rec *g_status = nullptr;
status_values *g_values = nullptr;
long g_trap_every = 0;
long g_poll_ms = 0;
long g_mib_rows = -1;
long g_trap_text = 0;
bool g_trap_log = false;

// Group 1 objects under the names the server family's MIB tables give them.
struct misc_values {
    int32_t rev_major;
    int32_t rev_minor;
    int32_t condition;
    int32_t poll_freq;
    int32_t base_mem;
    int32_t total_mem;
    uint8_t cmos[2];
};

struct cpu_values {
    int32_t unit;
    int32_t slot;
    char name[32];
    int32_t speed;
    int32_t status;
};

obj_rec *g_cpu1 = nullptr;

int set_poll_freq(uint32_t set_op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t)
{
    if (set_op != SET_OP_COMMIT)
        return 0;
    std::memcpy(item_value(item), value, 4);
    const int32_t indices[] = {3, 6};
    send_trap(obj, indices, 2, "poll frequency changed", 9003);
    return 0;
}

void publish_mib_objects(const std::string &dir)
{
    obj_rec *misc = create_obj(&obj_list, next_obj_number(), (dir + "/misc").c_str(), 0, sizeof(misc_values), 7);
    if (misc == nullptr)
        return;
    auto *m = reinterpret_cast<misc_values *>(obj_data(misc));
    *m = {1, 12, 2, 30, 640, 4194304, {0xAB, 0x01}};
    item_desc *items = obj_items(misc);
    init_item(0, &items[0], "vdnSeMibRevMajor", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &m->rev_major, nullptr);
    init_item(1, &items[1], "vdnSeMibRevMinor", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &m->rev_minor, nullptr);
    init_item(2, &items[2], "vdnSeMibCondition", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &m->condition, nullptr);
    init_item(3, &items[3], "vdnSeOsCommonPollFreq", 4, ITEM_SIGNED, ACCESS_RDWR, STATUS_ENABLED, &m->poll_freq,
              set_poll_freq);
    init_item(4, &items[4], "vdnSeBaseMem", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &m->base_mem, nullptr);
    init_item(5, &items[5], "vdnSeTotalMem", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &m->total_mem, nullptr);
    init_item(6, &items[6], "vdnSeIsaCmosRaw", 2, ITEM_RAW, ACCESS_RD, STATUS_ENABLED, m->cmos, nullptr);
    log_data(misc);

    for (long n = 1; n <= g_mib_rows; ++n) {
        std::string path = dir + "/cpu." + std::to_string(n);
        obj_rec *cpu = create_obj(&obj_list, next_obj_number(), path.c_str(), 1, sizeof(cpu_values), 5);
        if (cpu == nullptr)
            return;
        auto *c = reinterpret_cast<cpu_values *>(obj_data(cpu));
        c->unit = static_cast<int32_t>(n);
        c->slot = 0;
        std::snprintf(c->name, sizeof c->name, "Processor %ld", n);
        c->speed = 2400;
        c->status = 2;
        item_desc *ci = obj_items(cpu);
        init_item(0, &ci[0], "vdnSeCpuUnitIndex", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->unit, nullptr);
        init_item(1, &ci[1], "vdnSeCpuSlot", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->slot, nullptr);
        init_item(2, &ci[2], "vdnSeCpuName", sizeof c->name, ITEM_STRING, ACCESS_RD, STATUS_ENABLED, c->name, nullptr);
        init_item(3, &ci[3], "vdnSeCpuSpeed", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->speed, nullptr);
        init_item(4, &ci[4], "vdnSeCpuStatus", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->status, nullptr);
        log_data(cpu);
        if (n == 1)
            g_cpu1 = cpu;
    }
}
std::string g_dir;
std::string g_mib_dir;

enum : uint16_t { ID_POLLS, ID_TEXT, ID_LEVEL, ID_LOCKED, ID_VETO };

int set_level(uint32_t set_op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t)
{
    int32_t level;
    std::memcpy(&level, value, sizeof level);
    if (level < 0)
        return -1;
    if (set_op == SET_OP_COMMIT) {
        std::memcpy(item_value(item), &level, sizeof level);
        int32_t index = ID_LEVEL;
        std::string msg = "level set to " + std::to_string(level);
        send_trap(obj, &index, 1, msg.c_str(), 9002);
    }
    return 0;
}

int set_veto(uint32_t set_op, obj_rec *, item_desc *, const uint8_t *, uint32_t)
{
    return set_op == SET_OP_COMMIT ? -1 : 0;
}

bool parse_flag(const char *arg, int32_t *flag)
{
    if (std::strcmp(arg, "OK") == 0)
        *flag = 0;
    else if (std::strcmp(arg, "NOT_OK") == 0)
        *flag = -1;
    else
        *flag = 9999;
    return true;
}

}  // namespace

int init_agent(int argc, char **argv)
{
    int32_t flag;
    for (int opt; (opt = getopt(argc, argv, "p:s:t:ihT:w:M:L:K")) != -1;) {
        switch (opt) {
        case 'p': {
            long secs = std::strtol(optarg, nullptr, 10);
            if (secs < 0) {
                agentlog_fprintf(stderr, "%s: Invalid polling rate  (PEER3002)\n", prog_name);
                return -1;
            }
            set_poll_time(static_cast<uint32_t>(secs));
            break;
        }
        case 's':
        case 't':
            parse_flag(optarg, &flag);
            if ((opt == 's' ? set_set_flag(flag) : set_trap_flag(flag)) != 0) {
                agentlog_fprintf(stderr, "%s: Bad %s argument: %s  (PEER3005)\n", prog_name,
                                 opt == 's' ? "set" : "trap", optarg);
                return -1;
            }
            break;
        case 'i':
            ignore_peer_exit = 1;
            break;
        case 'T':
            g_trap_every = std::strtol(optarg, nullptr, 10);
            break;
        case 'w':
            g_poll_ms = std::strtol(optarg, nullptr, 10);
            break;
        case 'L':
            g_trap_text = std::strtol(optarg, nullptr, 10);
            break;
        case 'K':
            g_trap_log = true;
            break;
        case 'M':
            g_mib_rows = std::strtol(optarg, nullptr, 10);
            break;
        case 'h':
            print_usage(prog_name);
            return -1;
        default:
            agentlog_fprintf(stderr, "%s: Unknown command line option: %c  (PEER3022)\n", prog_name, optopt);
            return -1;
        }
    }

    // The agent clears its sub-directory at start.
    g_dir = std::string(VSX_REGISTRY_ROOT) + "/mini";
    remove_registry_entry(g_dir.c_str());
    make_path(g_dir.c_str(), 1);

    g_status = create_obj(&obj_list, next_obj_number(), (g_dir + "/status").c_str(), 0,
                          sizeof(status_values), 5);
    if (g_status == nullptr)
        return -1;
    g_values = reinterpret_cast<status_values *>(obj_data(g_status));
    std::snprintf(g_values->text, sizeof g_values->text, "%s", "hello");
    item_desc *items = obj_items(g_status);
    init_item(ID_POLLS, &items[0], "vdnMiniPolls", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, &g_values->polls, nullptr);
    init_item(ID_TEXT, &items[1], "vdnMiniText", 16, ITEM_STRING, ACCESS_RDWR, STATUS_ENABLED, g_values->text, nullptr);
    init_item(ID_LEVEL, &items[2], "vdnMiniLevel", 4, ITEM_SIGNED, ACCESS_RDWR, STATUS_ENABLED, &g_values->level, set_level);
    init_item(ID_LOCKED, &items[3], "vdnMiniLocked", 4, ITEM_SIGNED, ACCESS_RDWR, STATUS_DISABLED, &g_values->locked, nullptr);
    init_item(ID_VETO, &items[4], "vdnMiniVeto", 4, ITEM_SIGNED, ACCESS_RDWR, STATUS_ENABLED, &g_values->veto, set_veto);
    if (g_mib_rows >= 0) {
        g_mib_dir = std::string(VSX_REGISTRY_ROOT) + "/stdeq";
        remove_registry_entry(g_mib_dir.c_str());
        make_path(g_mib_dir.c_str(), 1);
        publish_mib_objects(g_mib_dir);
    }
    return log_data(g_status) == 0 ? 0 : -1;
}

int get_data()
{
    if (g_poll_ms > 0) {
        timespec ts{g_poll_ms / 1000, (g_poll_ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    g_values->polls += 1;
    log_data(g_status);
    if (g_trap_every > 0 && g_values->polls % static_cast<uint32_t>(g_trap_every) == 0) {
        std::string msg = "poll " + std::to_string(g_values->polls);
        if (g_trap_log)
            msg += " pid " + std::to_string(getpid());
        if (g_trap_text > static_cast<long>(msg.size()) && g_trap_text < 1000000)
            msg.append(static_cast<size_t>(g_trap_text) - msg.size(), 'x');
        send_trap(nullptr, nullptr, 0, msg.c_str(), 9001);
        if (g_trap_log)
            agentlog_fprintf(stderr, "%s: trap 9001 given: %s\n", prog_name, msg.c_str());
        if (g_cpu1 != nullptr) {
            const int32_t indices[] = {2, 4};
            send_trap(g_cpu1, indices, 2, "processor 1 looked at", 9004);
        }
    }
    return 0;
}

int cleanup_agent()
{
    delete_obj(&obj_list, nullptr, 0);
    remove_registry_entry(g_dir.c_str());
    if (!g_mib_dir.empty())
        remove_registry_entry(g_mib_dir.c_str());
    agentlog_fprintf(stderr, "%s: cleaned up\n", prog_name);
    return 0;
}
