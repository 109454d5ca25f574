// The system information objects stdeq/sinfo and stdeq/sinfo1.1.
//
// sinfo is made once at start-up and rewritten at the end of the
// inventory; afterwards only SETs change it. Its reboot items arm a reboot
// (optionally into the system partition) that the poll hook carries out,
// the form factor is kept in NVRAM, and the rack-server items are only
// stored. The health agent reads vdnSiServerSystemId straight from the
// file, at a fixed offset.
#include "sinfo.h"

#include <cstring>
#include <string>
#include <vector>

#include "agent.h"
#include "build_config.h"
#include "log.h"
#include "misc.h"
#include "rom.h"
#include "stdeq.h"

namespace {

constexpr int SINFO_GROUP = 2;
constexpr size_t SINFO_ITEM_COUNT = 31;

// System-partition states.
constexpr int PARTITION_FOUND = 1;
constexpr int PARTITION_NOT_FOUND = 2;

// Reboot item values before any SET.
constexpr int32_t REBOOT_UNAVAILABLE = 1;
constexpr int32_t REBOOT_FLAGS_UNAVAILABLE = 0;
constexpr int32_t REBOOT_FLAGS_NORMAL = 10;

// The boot target written on a reboot commit.
constexpr uint8_t BOOT_TARGET_PARTITION = 0x10;
constexpr uint8_t BOOT_TARGET_NORMAL = 0x00;
constexpr uint8_t BOOT_TARGET_ONCE = 0x01;

// NVRAM presence reads of the probe.
constexpr uint32_t PROBE_NVRAM_BUFFER = 136;
// Output buffers of the shell commands.
constexpr size_t COMMAND_OUTPUT = 80;
constexpr size_t REBOOT_OUTPUT = 256;
// A line longer than this is no path the probe passes on.
constexpr size_t PROBE_PATH_MAX = 4095;
constexpr const char DISK_PREFIX[] = "/dev/dsk/";
constexpr size_t MASTER_NAME_MAX = 255;

int sinfo_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

constexpr agent_item SINFO_ITEMS[] = {
    {SI_REBOOT, "vdnSiReboot", ITEM_SIGNED, ACCESS_RDWR, 4, 0, sinfo_set},
    {SI_SYSTEM_ID, "vdnSiSystemId", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {SI_SYS_SERIAL_NUM, "vdnSiSysSerialNum", ITEM_STRING, ACCESS_RD, 256, 8, nullptr},
    {SI_PRODUCT_ID, "vdnSiProductId", ITEM_SIGNED, ACCESS_RD, 4, 520, nullptr},
    {SI_PRODUCT_NAME, "vdnSiProductName", ITEM_STRING, ACCESS_RD, 256, 524, nullptr},
    {SI_QUICK_TEST_ROM_DATE, "vdnSiQuickTestRomDate", ITEM_RAW, ACCESS_RD, 7, 780, nullptr},
    {SI_FLASH_ROM_SUPPORT, "vdnSiFlashRomSupport", ITEM_SIGNED, ACCESS_RD, 4, 787, nullptr},
    {SI_AUXILIARY_INPUT, "vdnSiAuxiliaryInput", ITEM_SIGNED, ACCESS_RD, 4, 791, nullptr},
    {SI_POWER_ON_PASSWORD, "vdnSiPowerOnPassword", ITEM_SIGNED, ACCESS_RD, 4, 795, nullptr},
    {SI_NET_SERVER_MODE, "vdnSiNetServerMode", ITEM_SIGNED, ACCESS_RD, 4, 799, nullptr},
    {SI_QUICK_LOCK_PASSWORD, "vdnSiQuickLockPassword", ITEM_SIGNED, ACCESS_RD, 4, 803, nullptr},
    {SI_QUICK_BLANK, "vdnSiQuickBlank", ITEM_SIGNED, ACCESS_RD, 4, 807, nullptr},
    {SI_DISKETTE_BOOT_CONTROL, "vdnSiDisketteBootControl", ITEM_SIGNED, ACCESS_RD, 4, 811, nullptr},
    {SI_SERIAL_PORT_A_CONTROL, "vdnSiSerialPortAControl", ITEM_SIGNED, ACCESS_RD, 4, 815, nullptr},
    {SI_SERIAL_PORT_B_CONTROL, "vdnSiSerialPortBControl", ITEM_SIGNED, ACCESS_RD, 4, 819, nullptr},
    {SI_PARALLEL_PORT_CONTROL, "vdnSiParallelPortControl", ITEM_SIGNED, ACCESS_RD, 4, 823, nullptr},
    {SI_FLOPPY_DISK_CONTROL, "vdnSiFloppyDiskControl", ITEM_SIGNED, ACCESS_RD, 4, 827, nullptr},
    {SI_FIXED_DISK_CONTROL, "vdnSiFixedDiskControl", ITEM_SIGNED, ACCESS_RD, 4, 831, nullptr},
    {SI_FORM_FACTOR, "vdnSiFormFactor", ITEM_SIGNED, ACCESS_RDWR, 4, 835, sinfo_set},
    {SI_CUR_REV_DATE, "vdnSiCurRevDate", ITEM_STRING, ACCESS_RD, 9, 839, nullptr},
    {SI_PREV_REV_DATE, "vdnSiPrevRevDate", ITEM_STRING, ACCESS_RD, 9, 848, nullptr},
    {SI_MIB_REV_MAJOR, "vdnSiMibRevMajor", ITEM_SIGNED, ACCESS_RD, 4, 857, nullptr},
    {SI_MIB_REV_MINOR, "vdnSiMibRevMinor", ITEM_SIGNED, ACCESS_RD, 4, 861, nullptr},
    {SI_MIB_CONDITION, "vdnSiMibCondition", ITEM_SIGNED, ACCESS_RD, 4, 865, nullptr},
    {SI_OS_COMMON_POLL_FREQ, "vdnSiOsCommonPollFreq", ITEM_SIGNED, ACCESS_RDWR, 4, 869, nullptr},
    {SI_RACK_SHUTDOWN_ROLE, "vdnSiRackServerShutdownRole", ITEM_SIGNED, ACCESS_RDWR, 4, 873, sinfo_set},
    {SI_RACK_MASTER_NAME, "vdnSiRackServerMasterName", ITEM_STRING, ACCESS_RDWR, 256, 877, sinfo_set},
    {SI_REBOOT_FLAGS, "vdnSiRebootFlags", ITEM_SIGNED, ACCESS_RDWR, 4, 1133, sinfo_set},
    {SI_SYS_SERVICE_NUM, "vdnSiSysServiceNum", ITEM_STRING, ACCESS_RD, 256, 1137, nullptr},
    {SI_ASSET_TAG, "vdnSiAssetTag", ITEM_STRING, ACCESS_RD, 256, 264, nullptr},
    {SI_SERVER_SYSTEM_ID, "vdnSiServerSystemId", ITEM_STRING, ACCESS_RD, 9, 1393, nullptr},
};
static_assert(sizeof SINFO_ITEMS / sizeof SINFO_ITEMS[0] == SINFO_ITEM_COUNT);

// Descriptors in id order; values packed back to back: no two overlap, and
// together they fill the data area exactly.
constexpr bool sinfo_items_packed()
{
    uint32_t total = 0;
    for (size_t i = 0; i < SINFO_ITEM_COUNT; ++i) {
        const agent_item &a = SINFO_ITEMS[i];
        if (a.id != i || a.offset + a.size > SINFO_DATA_SIZE)
            return false;
        total += a.size;
        for (size_t j = i + 1; j < SINFO_ITEM_COUNT; ++j) {
            const agent_item &b = SINFO_ITEMS[j];
            if (a.offset < b.offset + b.size && b.offset < a.offset + a.size)
                return false;
        }
    }
    return total == SINFO_DATA_SIZE;
}
static_assert(sinfo_items_packed());
static_assert(OBJ_HEADER_SIZE + SINFO_ITEM_COUNT * ITEM_DESC_SIZE + SINFO_DATA_SIZE == SINFO_FILE_SIZE);
static_assert(OBJ_HEADER_SIZE + SINFO_ITEM_COUNT * ITEM_DESC_SIZE + SINFO_ITEMS[SI_SERVER_SYSTEM_ID].offset ==
              SINFO_SERVER_ID_FILE_OFFSET);

// Agent state kept beside the object.
struct sinfo_state {
    bool reboot_enabled = true;   // option -r
    bool set_enabled = true;      // the agent's copy of option -s
    bool reboot_pending = false;
    bool probe_done = false;
    int partition = PARTITION_NOT_FOUND;
};
sinfo_state g_sinfo;

int32_t le32(const uint8_t *p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// A line the probe may hand to the shell (quoted): an absolute path
// without control characters.
bool plain_path(const std::string &line)
{
    if (line.empty() || line[0] != '/' || line.size() > PROBE_PATH_MAX)
        return false;
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// An entry of /dev/dsk as ls names it; its error texts name none.
bool disk_entry(const std::string &line)
{
    const size_t prefix = sizeof DISK_PREFIX - 1;
    return plain_path(line) && line.size() > prefix && line.compare(0, prefix, DISK_PREFIX) == 0 &&
           line.find('/', prefix) == std::string::npos;
}

// Output lines without their line ends.
std::vector<std::string> output_lines(const std::string &output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Output that holds anything but line ends.
bool has_output(const char *out)
{
    for (; *out != '\0'; ++out)
        if (*out != '\n' && *out != '\r')
            return true;
    return false;
}

bool finds_cf(const std::string &where)
{
    char out[COMMAND_OUTPUT] = "";
    agent_command("find " + where + " -name cf.exe -print 2>/dev/null", out, sizeof out);
    return has_output(out);
}

// A mounted DOS file system that holds cf.exe.
bool partition_mounted()
{
    for (const std::string &line : output_lines(agent_command_output(SINFO_MOUNT_COMMAND))) {
        if (line.empty())
            continue;
        if (!plain_path(line))
            continue;
        if (finds_cf(shell_quote(line)))
            return true;
    }
    return false;
}

// A disk slice that, mounted as DOS, holds cf.exe.
bool partition_on_disk()
{
    for (const std::string &line : output_lines(agent_command_output(SINFO_LS_COMMAND))) {
        if (!disk_entry(line))
            continue;
        char out[COMMAND_OUTPUT];
        agent_command("mkdir /CFmnt 2>/dev/null", out, sizeof out);
        agent_command("mount -F dosfs " + shell_quote(line) + " /CFmnt 2>/dev/null", out, sizeof out);
        const bool found = finds_cf("/CFmnt");
        // Unmounted and removed again whatever the search found.
        agent_command("umount /CFmnt 2>/dev/null", out, sizeof out);
        agent_command("rmdir /CFmnt 2>/dev/null", out, sizeof out);
        if (found)
            return true;
    }
    return false;
}

// Looks for the system partition; a found one offers the reboot into it.
void probe_partition(obj_rec *obj)
{
    g_sinfo.probe_done = true;
    g_sinfo.partition = PARTITION_NOT_FOUND;
    uint8_t buffer[PROBE_NVRAM_BUFFER];
    uint32_t length = sizeof buffer;
    if (ev_read("VXTBT1", buffer, &length) != 0)
        return;
    length = sizeof buffer;
    if (ev_read("VXHUV", buffer, &length) != 0)
        return;
    if (!partition_mounted() && !partition_on_disk())
        return;
    g_sinfo.partition = PARTITION_FOUND;
    agent_set_int(obj, SI_REBOOT, REBOOT_SYSTEM_PARTITION);
    agent_set_int(obj, SI_REBOOT_FLAGS, REBOOT_FLAGS_PARTITION);
}

// SET of vdnSiReboot and vdnSiRebootFlags.
int reboot_set(uint32_t op, obj_rec *obj, uint16_t id, int32_t code)
{
    if (!g_sinfo.probe_done)
        return -1;
    bool partition = false, halt = false;
    if (id == SI_REBOOT) {
        if (code == REBOOT_SYSTEM_PARTITION)
            partition = true;
        else if (code == REBOOT_NORMAL_HALT)
            halt = true;
        else if (code != REBOOT_NORMAL)
            return -1;
    } else {
        partition = code == REBOOT_FLAGS_PARTITION || code == REBOOT_FLAGS_PARTITION_2;
        halt = code == REBOOT_FLAGS_HALT;
    }
    if (partition && g_sinfo.partition != PARTITION_FOUND)
        return -1;
    if (op == SET_OP_CHECK)
        return 0;

    const uint8_t target[2] = {partition ? BOOT_TARGET_PARTITION : BOOT_TARGET_NORMAL, BOOT_TARGET_ONCE};
    uint32_t length = sizeof target;
    // Without the boot target the machine would come up where it pleases:
    // the request is refused rather than answered as done.
    if (ev_write("VXTBT1", target, &length) != 0) {
        agentlog_fprintf(stderr, "sinfo: boot target could not be written, reboot refused\n");
        return -1;
    }
    g_sinfo.reboot_pending = true;
    request_poll();
    agent_set_int(obj, id, code);
    if (halt) {
        char out[COMMAND_OUTPUT];
        agent_command(SINFO_HALT_COMMAND, out, sizeof out);
    }
    return 0;
}

// The set hook of items 0, 18, 25, 26 and 27: check (1) tests the value,
// commit (2) acts and stores it; the skeleton then rewrites the file.
int sinfo_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || (op != SET_OP_CHECK && op != SET_OP_COMMIT))
        return -1;
    if (value == nullptr && length != 0)
        return -1;
    if (item->id == SI_RACK_MASTER_NAME) {
        const size_t chars = length == 0 ? 0 : strnlen(reinterpret_cast<const char *>(value), length);
        if (chars > MASTER_NAME_MAX)
            return -1;
        if (op == SET_OP_COMMIT)
            agent_set_text(obj, SI_RACK_MASTER_NAME,
                           std::string(reinterpret_cast<const char *>(value), chars).c_str());
        return 0;
    }
    // The other items are 32-bit integers: all four bytes must be there.
    if (length < 4)
        return -1;
    const int32_t code = le32(value);
    switch (item->id) {
    case SI_REBOOT:
    case SI_REBOOT_FLAGS:
        return reboot_set(op, obj, item->id, code);
    case SI_FORM_FACTOR:
        if (code < 2 || code > 7)
            return -1;
        if (op == SET_OP_COMMIT) {
            if (write_form_factor(code) != 0)
                return -1;
            agent_set_int(obj, SI_FORM_FACTOR, code);
        }
        return 0;
    case SI_RACK_SHUTDOWN_ROLE:
        if (code < 1 || code > 3)
            return -1;
        if (op == SET_OP_COMMIT)
            agent_set_int(obj, SI_RACK_SHUTDOWN_ROLE, code);
        return 0;
    default:
        return -1;
    }
}

obj_rec *create_sinfo()
{
    obj_rec *obj = agent_obj_create("sinfo", SINFO_DATA_SIZE, SINFO_ITEMS);
    if (obj == nullptr)
        return nullptr;
    const uint8_t no_date[7] = {};
    agent_set_raw(obj, SI_QUICK_TEST_ROM_DATE, no_date, sizeof no_date);
    agent_set_int(obj, SI_FLASH_ROM_SUPPORT, 1);
    agent_set_int(obj, SI_AUXILIARY_INPUT, 3);
    for (uint16_t id = SI_POWER_ON_PASSWORD; id <= SI_FIXED_DISK_CONTROL; ++id)
        agent_set_int(obj, id, 1);
    agent_set_int(obj, SI_FORM_FACTOR, 1);
    agent_set_text(obj, SI_CUR_REV_DATE, "N/A");
    agent_set_text(obj, SI_PREV_REV_DATE, "N/A");
    agent_set_int(obj, SI_MIB_REV_MAJOR, mib_rev_major(SINFO_GROUP));
    agent_set_int(obj, SI_MIB_REV_MINOR, mib_rev_minor(SINFO_GROUP));
    agent_set_int(obj, SI_MIB_CONDITION, 1);
    agent_set_int(obj, SI_OS_COMMON_POLL_FREQ, 60);
    agent_set_int(obj, SI_RACK_SHUTDOWN_ROLE, 1);

    g_sinfo.set_enabled = g_stdeq.set_flag == 0;
    g_sinfo.reboot_enabled = g_stdeq.reboot_flag == 0;
    if (g_sinfo.set_enabled && g_sinfo.reboot_enabled) {
        agent_set_int(obj, SI_REBOOT, REBOOT_NORMAL);
        agent_set_int(obj, SI_REBOOT_FLAGS, REBOOT_FLAGS_NORMAL);
        probe_partition(obj);
    } else {
        agent_set_int(obj, SI_REBOOT, REBOOT_UNAVAILABLE);
        agent_set_int(obj, SI_REBOOT_FLAGS, REBOOT_FLAGS_UNAVAILABLE);
    }
    return obj;
}

}  // namespace

int build_sinfo(bool create)
{
    obj_rec *obj = create ? create_sinfo() : sinfo_obj();
    if (obj == nullptr)
        return -1;
    return agent_obj_write(obj);
}

int build_sinfo1(bool create)
{
    static constexpr module_item_names names = {
        "vdnSiOsCommonModuleIndex", "vdnSiOsCommonModuleName", "vdnSiOsCommonModuleVersion",
        "vdnSiOsCommonModuleDate",  "vdnSiOsCommonModulePurpose",
    };
    obj_rec *obj = create ? create_module_object("sinfo1.1", MODULE_ITEMS_SIZE, names, "NA", 2)
                          : agent_obj_find("sinfo1.1");
    if (obj == nullptr)
        return -1;
    return agent_obj_write(obj);
}

obj_rec *sinfo_obj()
{
    return agent_obj_find("sinfo");
}

void sinfo_poll_reboot()
{
    if (!g_sinfo.reboot_pending)
        return;
    char out[REBOOT_OUTPUT];
    // Started once: a reboot that then fails is not tried again on every
    // poll, each time holding the agent for the command's minute.
    if (agent_command(SINFO_REBOOT_COMMAND, out, sizeof out) != -1)
        g_sinfo.reboot_pending = false;
}

bool sinfo_reboot_pending()
{
    return g_sinfo.reboot_pending;
}

void sinfo_reset_for_tests()
{
    for (const char *name : {"sinfo", "sinfo1.1"})
        if (obj_rec *obj = agent_obj_find(name); obj != nullptr)
            delete_obj(&obj_list, obj, 0);
    g_sinfo = sinfo_state{};
}
