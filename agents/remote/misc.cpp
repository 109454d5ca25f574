// vtqm/misc (MIB revisions, condition, poll frequency) and the module rows
// vtqm/common.1 (the agent) and vtqm/common.2 (the board driver).
#include <unistd.h>

#include <cstring>
#include <string>

#include "agent.h"
#include "agent_obj.h"
#include "build_config.h"
#include "log.h"
#include "platform.h"
#include "remoted.h"
#include "tqm.h"

namespace {

// Fills agent objects with facts about the agent, its driver and the overall condition, and lets
// the poll period be changed. do_misc has to have made the misc object before set_condition can
// store anything, since that looks it up by name. do_common builds two rows through one filler
// function each and stops at the first that fails. misc_set keeps the object, the shared poll time
// and the process alarm in step. The other entry points return 1 for success and 0 for failure,
// while misc_set returns 0 and -1.
constexpr char MISC[] = "misc";
constexpr uint32_t MISC_DATA_SIZE = 16;
enum : uint16_t { MISC_REV_MAJOR = 0, MISC_REV_MINOR = 1, MISC_CONDITION = 2, MISC_POLL_FREQ = 3 };
constexpr agent_item MISC_ITEMS[] = {
    {MISC_REV_MAJOR, "vdnRb2MibRevMajor", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {MISC_REV_MINOR, "vdnRb2MibRevMinor", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {MISC_CONDITION, "vdnRb2MibCondition", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {MISC_POLL_FREQ, "vdnRb2OsCommonPollFreq", ITEM_SIGNED, ACCESS_RDWR, 4, 12, misc_set},
};

constexpr uint32_t COMMON_DATA_SIZE = 530;
enum : uint16_t { COMMON_INDEX = 0, COMMON_NAME = 1, COMMON_VERSION = 2, COMMON_DATE = 3, COMMON_PURPOSE = 4 };
// The fields are packed without padding: the 7-byte version at 260 puts the date at 267 and the
// purpose at 274, and 274 + 256 gives the data size of 530. A changed size moves every later
// offset and COMMON_DATA_SIZE.
constexpr agent_item COMMON_ITEMS[] = {
    {COMMON_INDEX, "vdnRb2OsCommonModuleIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {COMMON_NAME, "vdnRb2OsCommonModuleName", ITEM_STRING, ACCESS_RD, 256, 4, nullptr},
    {COMMON_VERSION, "vdnRb2OsCommonModuleVersion", ITEM_STRING, ACCESS_RD, 7, 260, nullptr},
    {COMMON_DATE, "vdnRb2OsCommonModuleDate", ITEM_RAW, ACCESS_RD, 7, 267, nullptr},
    {COMMON_PURPOSE, "vdnRb2OsCommonModulePurpose", ITEM_STRING, ACCESS_RD, 256, 274, nullptr},
};
constexpr char AGENT_NAME[] = "Varden Remote Tessary Board Agent";
constexpr char AGENT_PURPOSE[] = "To gather Varden Remote Tessary Board data for UnixWare 7 ";
constexpr char AGENT_VERSION_COMMAND[] = "echo 5.0.0";
// The year is split high byte first, 0x07 * 256 + 0xCE, followed by month, day and three zeros.
// common_driver builds its date in the same layout.
constexpr uint8_t AGENT_DATE[7] = {0x07, 0xCE, 1, 23, 0, 0, 0};   // 1998-01-23
// One less than the 7 bytes of the version item, which leaves room for a terminating zero.
constexpr size_t VERSION_CHARS = 6;

// Stays true until do_misc has set the fixed items, so a call that gets no object leaves the
// first-time work to the next one.
bool g_misc_first = true;

uint32_t le32(const uint8_t *p)
{
    // Each byte is widened before its shift, so the top one cannot run into a sign bit, and
    // reading bytes needs no alignment. The bytes 3C 00 00 00 give 60.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Row 1: the agent itself; its version is the first line of the version
// command, cut at 6 characters.
int common_agent(obj_rec *row)
{
    std::string out = agent_command_output(AGENT_VERSION_COMMAND);
    const size_t eol = out.find('\n');
    if (eol != std::string::npos)
        out.resize(eol);
    // Without a version the row fails before any item is set, and do_common then gives up without
    // trying row 2. An output of "5.0.0" has 5 characters and passes uncut.
    if (out.empty())
        return 0;
    if (out.size() > VERSION_CHARS)
        out.resize(VERSION_CHARS);
    agent_set_int(row, COMMON_INDEX, 1);
    agent_set_text(row, COMMON_NAME, AGENT_NAME);
    agent_set_text(row, COMMON_VERSION, out.c_str());
    agent_set_raw(row, COMMON_DATE, AGENT_DATE, sizeof AGENT_DATE);
    agent_set_text(row, COMMON_PURPOSE, AGENT_PURPOSE);
    return 1;
}

// Row 2: the board driver, from its information block.
int common_driver(obj_rec *row)
{
    tqm_drvinfo info{};
    // The block is written into low memory by the driver.
    auto *block = static_cast<uint8_t *>(vsx::low_alloc(sizeof info));
    if (block == nullptr) {
        agentlog_fprintf(stderr, "vsxremoted : Can't receive VTQM Driver information\n");
        return 0;
    }
    std::memset(block, 0, sizeof info);
    tqm_sendpkt_req req{};
    req.reply = vsx::low_addr(block);
    req.reply_len = sizeof info;
    const int rc = tqm_request(tqm_fd, TQM_DRVINFO, &req);
    // The reply is copied out and the block freed before rc is looked at, so success and failure
    // both release it. An error reply fails the row just as a failed request does.
    std::memcpy(&info, block, sizeof info);
    vsx::low_free(block);
    if (rc != TQM_OK) {
        agentlog_fprintf(stderr, "vsxremoted : Can't receive VTQM Driver information\n");
        return 0;
    }
    agent_set_int(row, COMMON_INDEX, 2);
    agent_set_text(row, COMMON_NAME, reply_text(info.name, sizeof info.name, 256).c_str());
    // With an item size of 7, reply_text keeps at most 6 characters, the same cut as for the
    // agent's own version.
    agent_set_text(row, COMMON_VERSION, reply_text(info.version, sizeof info.version, VERSION_CHARS + 1).c_str());
    const uint32_t year = tqm_drv_date_year(info.date);
    const uint8_t date[7] = {static_cast<uint8_t>(year >> 8), static_cast<uint8_t>(year),
                             static_cast<uint8_t>(tqm_drv_date_month(info.date)),
                             static_cast<uint8_t>(tqm_drv_date_day(info.date)), 0, 0, 0};
    agent_set_raw(row, COMMON_DATE, date, sizeof date);
    agent_set_text(row, COMMON_PURPOSE, reply_text(info.description, sizeof info.description, 256).c_str());
    return 1;
}

}  // namespace

int do_misc()
{
    obj_rec *misc = agent_obj(g_misc_first, MISC, MISC_DATA_SIZE, MISC_ITEMS);
    if (misc == nullptr)
        return 0;
    // The condition starts at 2, board_condition's value for a healthy board. Setting it again on
    // later calls would overwrite what set_condition has stored since.
    if (g_misc_first) {
        agent_set_int(misc, MISC_REV_MAJOR, mib_rev_major(VTQM_MIB_GROUP));
        agent_set_int(misc, MISC_REV_MINOR, mib_rev_minor(VTQM_MIB_GROUP));
        agent_set_int(misc, MISC_CONDITION, 2);
        g_misc_first = false;
    }
    agent_set_int(misc, MISC_POLL_FREQ, get_poll_time());
    agent_obj_write(misc);
    return 1;
}

int do_common()
{
    // Indexed by n - 1, so the order must match the row numbers the fillers store in COMMON_INDEX.
    int (*const rows[])(obj_rec *) = {common_agent, common_driver};
    for (int n = 1; n <= 2; ++n) {
        obj_rec *row = agent_obj_create(agent_obj_name("common", n), COMMON_DATA_SIZE, COMMON_ITEMS);
        if (row == nullptr)
            agentlog_fprintf(stderr, "vsxremoted : common : create_obj() failed\n");
        // The null test comes first, so no filler gets a null row, and a row is written only after
        // its filler succeeded.
        if (row == nullptr || rows[n - 1](row) == 0) {
            agentlog_fprintf(stderr, "vsxremoted :  common_init() failed\n");
            return 0;
        }
        agent_obj_write(row);
    }
    return 1;
}

int set_condition(int condition)
{
    // This also turns away board_condition's 0, its answer when no rule fits, so the last stored
    // condition stays. Interface status 1 with battery 2, no self-test errors and NIC 2 gives such
    // a 0.
    if (condition < 1 || condition > 4)
        return 0;
    obj_rec *misc = agent_obj_find(MISC);
    if (misc == nullptr)
        return 0;
    agent_set_int(misc, MISC_CONDITION, condition);
    agent_obj_write(misc);
    return 1;
}

int misc_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (item == nullptr || item->id != MISC_POLL_FREQ || obj == nullptr || value == nullptr || length < 4)
        return -1;
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : vdnRb2OsCommonPollFreq set routine is called \n");
    const uint32_t seconds = le32(value);
    // A zero would make alarm() cancel the pending signal instead of setting one. Negative values
    // fail too, because they are read as unsigned: -1 becomes 4294967295.
    if (seconds == 0 || seconds > 60)
        return -1;
    // The check pass only validates. The commit pass runs the same tests again before it changes
    // anything.
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    agent_set_int(obj, MISC_POLL_FREQ, seconds);
    set_poll_time(seconds);
    agent_obj_write(obj);
    // The next poll comes a whole new period from now.
    alarm(seconds);
    return 0;
}
