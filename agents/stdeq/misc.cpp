// The misc object stdeq/misc and the module object stdeq/common.1.
//
// misc is the first object the agent builds and the only one whose SET
// changes what the agent does: vdnSeOsCommonPollFreq sets the poll period.
// The other inventory steps fill its texts through the setters below, and
// the processor refresh rolls its condition up into vdnSeMibCondition.
#include "misc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent.h"
#include "build_config.h"
#include "hwlib.h"
#include "log.h"
#include "platform.h"
#include "stdeq.h"

namespace {

constexpr uint32_t MISC_DATA_SIZE = 1368;
constexpr uint32_t COMMON_DATA_SIZE = 532;
constexpr int MISC_GROUP = 1;
constexpr size_t MISC_TEXT_MAX = 256;   // texts of this length or longer are refused
constexpr size_t CMOS_BYTES = 64;
constexpr uint8_t CMOS_BASE_MEM_LOW = 0x15;
constexpr uint8_t CMOS_BASE_MEM_HIGH = 0x16;
constexpr const char MEMINFO_PATH[] = "/proc/meminfo";
constexpr const char VIDEO_UNKNOWN[] = "unknown";
constexpr const char VIDEO_GENERIC[] = "VGA-compatible Adapter";
// fgets of the version line: at most 79 characters.
constexpr size_t VERSION_LINE_MAX = 79;
constexpr size_t VERSION_ITEM_SIZE = 6;

constexpr const char MODULE_NAME[] = "Varden Standard Equipment Agent for Linux";
constexpr const char MODULE_PURPOSE[] = "To gather Standard Equipment data for Linux.";

int poll_freq_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

constexpr agent_item MISC_ITEMS[] = {
    {MISC_REV_MAJOR, "vdnSeMibRevMajor", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {MISC_REV_MINOR, "vdnSeMibRevMinor", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {MISC_CONDITION, "vdnSeMibCondition", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {MISC_POLL_FREQ, "vdnSeOsCommonPollFreq", ITEM_SIGNED, ACCESS_RDWR, 4, 12, poll_freq_set},
    {MISC_SYS_ROM_VER, "vdnSeSysRomVer", ITEM_STRING, ACCESS_RD, 256, 16, nullptr},
    {MISC_BASE_MEM, "vdnSeBaseMem", ITEM_UNSIGNED, ACCESS_RD, 4, 272, nullptr},
    {MISC_TOTAL_MEM, "vdnSeTotalMem", ITEM_UNSIGNED, ACCESS_RD, 4, 276, nullptr},
    {MISC_VIDEO_DESC, "vdnSeVideoDesc", ITEM_STRING, ACCESS_RD, 256, 280, nullptr},
    {MISC_KEYBOARD_DESC, "vdnSeKeyboardDesc", ITEM_STRING, ACCESS_RD, 256, 536, nullptr},
    {MISC_ISA_CMOS_RAW, "vdnSeIsaCmosRaw", ITEM_RAW, ACCESS_RD, 64, 792, nullptr},
    {MISC_REDUNDANT_ROM_VER, "vdnSeRedundantSysRomVer", ITEM_STRING, ACCESS_RD, 256, 856, nullptr},
    {MISC_BIOS_ROM_DATA_RAW, "vdnSeBiosRomDataRaw", ITEM_STRING, ACCESS_RD, 256, 1112, nullptr},
};

// The misc items lie back to back in id order and fill the data area.
constexpr bool misc_items_packed()
{
    uint32_t next = 0;
    uint16_t id = 0;
    for (const agent_item &it : MISC_ITEMS) {
        if (it.id != id++ || it.offset != next)
            return false;
        next += it.size;
    }
    return next == MISC_DATA_SIZE;
}
static_assert(misc_items_packed());

// Module object layout (index, name, version, date, purpose).
constexpr uint32_t MODULE_OFFSETS[5] = {0, 4, 260, 266, 273};
constexpr uint16_t MODULE_SIZES[5] = {4, 256, 6, 7, 256};
static_assert(MODULE_OFFSETS[4] + MODULE_SIZES[4] == MODULE_ITEMS_SIZE);
static_assert(MODULE_SIZES[2] == VERSION_ITEM_SIZE);

bool g_first_build = true;
int g_last_condition = 0;          // outside 1-4: the first roll-up is always written
bool g_total_mem_read = false;
uint32_t g_total_mem_kb = 0;
bool g_meminfo_logged = false;

void meminfo_missing(const char *why)
{
    if (!g_meminfo_logged)
        agentlog_fprintf(stderr, "%s: %s, total memory unknown\n", MEMINFO_PATH, why);
    g_meminfo_logged = true;
}

// Total memory in KB: the first number of the "Mem:" line (the second line
// of /proc/meminfo) in bytes, divided by 1024. Read once per process; any
// other format gives 0.
uint32_t total_memory_kb()
{
    if (g_total_mem_read)
        return g_total_mem_kb;
    g_total_mem_read = true;
    std::string text;
    if (!vsx::platform().read_file(MEMINFO_PATH, text))
        return 0;
    const size_t first_end = text.find('\n');
    if (first_end == std::string::npos) {
        meminfo_missing("no memory line");
        return 0;
    }
    const std::string line = text.substr(first_end + 1, text.find('\n', first_end + 1) - (first_end + 1));
    if (line.compare(0, 4, "Mem:") != 0) {
        meminfo_missing("unknown format");
        return 0;
    }
    const char *number = line.c_str() + 4;
    char *end = nullptr;
    errno = 0;
    const long long bytes = std::strtoll(number, &end, 10);
    if (end == number || errno != 0 || bytes < 0 || bytes / 1024 > static_cast<long long>(UINT32_MAX)) {
        meminfo_missing("memory size out of range");
        return 0;
    }
    g_total_mem_kb = static_cast<uint32_t>(bytes / 1024);
    return g_total_mem_kb;
}

// Base memory in KB from CMOS bytes 0x15 (low) and 0x16 (high); 0 when
// they cannot be read.
uint32_t base_memory_kb()
{
    uint8_t low = 0, high = 0;
    if (read_cmos(CMOS_BASE_MEM_LOW, &low) != 0 || read_cmos(CMOS_BASE_MEM_HIGH, &high) != 0)
        return 0;
    return static_cast<uint32_t>(low | (high << 8));
}

// SET of vdnSeOsCommonPollFreq: a positive number of seconds; on commit it
// becomes the poll period.
int poll_freq_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (item == nullptr || item->id != MISC_POLL_FREQ)
        return -1;
    return agent_poll_freq_set(op, obj, item, value, length);
}

// The package version: the first output line of the version command
// without its line end, at most 79 characters.
std::string package_version()
{
    const std::string output = agent_command_output(MISC_VERSION_COMMAND);
    const size_t end = output.find('\n');
    std::string line = output.substr(0, end == std::string::npos ? output.size() : end + 1);
    if (line.size() > VERSION_LINE_MAX)
        line.resize(VERSION_LINE_MAX);
    // Only a line end is taken off: an empty output, or a last line without
    // one, keeps every character it has.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

bool text_fits(const char *text)
{
    return text == nullptr || strnlen(text, MISC_TEXT_MAX) < MISC_TEXT_MAX;
}

}  // namespace

obj_rec *create_module_object(const char *object, uint32_t data_size, const module_item_names &names,
                              const char *version, size_t version_length)
{
    const agent_item items[] = {
        {0, names.index, ITEM_SIGNED, ACCESS_RD, MODULE_SIZES[0], MODULE_OFFSETS[0], nullptr},
        {1, names.name, ITEM_STRING, ACCESS_RD, MODULE_SIZES[1], MODULE_OFFSETS[1], nullptr},
        {2, names.version, ITEM_STRING, ACCESS_RD, MODULE_SIZES[2], MODULE_OFFSETS[2], nullptr},
        {3, names.date, ITEM_RAW, ACCESS_RD, MODULE_SIZES[3], MODULE_OFFSETS[3], nullptr},
        {4, names.purpose, ITEM_STRING, ACCESS_RD, MODULE_SIZES[4], MODULE_OFFSETS[4], nullptr},
    };
    if (data_size < MODULE_ITEMS_SIZE)
        return nullptr;
    obj_rec *obj = agent_obj_create(object, data_size, items);
    if (obj == nullptr)
        return nullptr;
    agent_set_int(obj, 0, 1);
    agent_set_text(obj, 1, MODULE_NAME);
    // The version fills its 6 bytes without a terminator when it is that long.
    const size_t n = version == nullptr ? 0 : strnlen(version, version_length < VERSION_ITEM_SIZE
                                                                   ? version_length
                                                                   : VERSION_ITEM_SIZE);
    agent_set_bytes(obj, 2, version, n);
    const uint8_t date[7] = {};
    agent_set_raw(obj, 3, date, sizeof date);
    agent_set_text(obj, 4, MODULE_PURPOSE);
    return obj;
}

int build_misc()
{
    if (g_first_build) {
        obj_rec *obj = agent_obj_create("misc", MISC_DATA_SIZE, MISC_ITEMS);
        if (obj == nullptr)
            return -1;
        g_first_build = false;
        agent_set_int(obj, MISC_REV_MAJOR, mib_rev_major(MISC_GROUP));
        agent_set_int(obj, MISC_REV_MINOR, mib_rev_minor(MISC_GROUP));
        agent_set_int(obj, MISC_CONDITION, 2);
        agent_set_int(obj, MISC_BASE_MEM, base_memory_kb());
        agent_set_int(obj, MISC_TOTAL_MEM, total_memory_kb());
        const uint8_t cmos[CMOS_BYTES] = {};
        agent_set_raw(obj, MISC_ISA_CMOS_RAW, cmos, sizeof cmos);
    }
    obj_rec *obj = misc_obj();
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, MISC_POLL_FREQ, get_poll_time());
    return agent_obj_write(obj);
}

obj_rec *misc_obj()
{
    return agent_obj_find("misc");
}

int misc_set_rom_texts(const char *version, const char *redundant_version, const char *rom_text)
{
    obj_rec *obj = misc_obj();
    if (obj == nullptr || !text_fits(version))
        return -1;
    agent_set_text(obj, MISC_SYS_ROM_VER, version);
    agent_set_text(obj, MISC_REDUNDANT_ROM_VER, redundant_version);
    agent_set_text(obj, MISC_BIOS_ROM_DATA_RAW, rom_text);
    return agent_obj_write(obj);
}

int misc_set_video(const char *text)
{
    obj_rec *obj = misc_obj();
    if (obj == nullptr || !text_fits(text))
        return -1;
    if (text != nullptr && std::strstr(text, VIDEO_UNKNOWN) != nullptr)
        text = VIDEO_GENERIC;
    agent_set_text(obj, MISC_VIDEO_DESC, text);
    return agent_obj_write(obj);
}

int misc_set_keyboard(const char *text)
{
    obj_rec *obj = misc_obj();
    if (obj == nullptr || !text_fits(text))
        return -1;
    agent_set_text(obj, MISC_KEYBOARD_DESC, text);
    return agent_obj_write(obj);
}

int misc_set_cmos(const uint8_t bytes[64])
{
    obj_rec *obj = misc_obj();
    if (obj == nullptr || bytes == nullptr)
        return -1;
    agent_set_raw(obj, MISC_ISA_CMOS_RAW, bytes, CMOS_BYTES);
    return agent_obj_write(obj);
}

int misc_condition(int value)
{
    obj_rec *obj = misc_obj();
    if (obj == nullptr || value < 1 || value > 4)
        return -1;
    if (value == g_last_condition)
        return 0;
    g_last_condition = value;
    agent_set_int(obj, MISC_CONDITION, value);
    agent_obj_write(obj);
    return 0;
}

int build_common()
{
    static constexpr module_item_names names = {
        "vdnSeOsCommonModuleIndex", "vdnSeOsCommonModuleName", "vdnSeOsCommonModuleVersion",
        "vdnSeOsCommonModuleDate",  "vdnSeOsCommonModulePurpose",
    };
    const std::string version = package_version();
    obj_rec *obj = create_module_object("common.1", COMMON_DATA_SIZE, names, version.c_str(), version.size());
    if (obj == nullptr)
        return -1;
    return agent_obj_write(obj);
}

void misc_reset_for_tests()
{
    for (const char *name : {"misc", "common.1"})
        if (obj_rec *obj = agent_obj_find(name); obj != nullptr)
            delete_obj(&obj_list, obj, 0);
    g_first_build = true;
    g_last_condition = 0;
    g_total_mem_read = false;
    g_total_mem_kb = 0;
    g_meminfo_logged = false;
}
