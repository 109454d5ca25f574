// vtqm/ctlr: the board's own state (ROM, battery, alerts, self test,
// cables, serial number, system id), its SETs, the traps of its changes and
// the condition it rolls up into vtqm/misc.
#include <cctype>
#include <cstring>

#include "agent.h"
#include "agent_obj.h"
#include "log.h"
#include "remoted.h"
#include "tqm.h"

// Keeps the object "ctlr" in step with the board and carries changes both ways. On each poll
// do_ctlr copies the old data area, refreshes the items from three board commands, compares old
// and new to send traps and a condition, and writes the object. In the other direction ctlr_set
// checks a requested value in one call and commits it in another, changing the board first and the
// item after. The status flags are changed by reading them, altering a bit and sending the low
// half back through set_zbk_sts. The flags and last condition kept here separate the first poll
// from later ones.
int model4_board = 0;

namespace {

constexpr char CTLR[] = "ctlr";
constexpr uint32_t CTLR_DATA_SIZE = 171;

// The ids double as indexes into CTLR_ITEMS in prev_u32, so an item's place in the table must
// equal its id.
enum : uint16_t {
    C_ROM_DATE = 0,
    C_ROM_REVISION = 1,
    C_VIDEO = 2,
    C_BATTERY_ENABLED = 3,
    C_BATTERY_STATUS = 4,
    C_BATTERY_PERCENT = 5,
    C_ALERT_STATUS = 6,
    C_PENDING_ALERTS = 7,
    C_SELF_TEST_ERRORS = 8,
    C_AGENT_LOCATION = 9,
    C_LAST_UPDATE = 10,
    C_DATA_STATUS = 11,
    C_COLD_REBOOT = 12,
    C_BAD_LOGIN_THRESH = 13,
    C_SERIAL = 14,
    C_REMOTE_SESSION = 15,
    C_INTERFACE = 16,
    C_SYSTEM_ID = 17,
    C_KEYBOARD = 18,
    C_SERVER_IP = 19,
    C_MODEL = 20,
    C_SELF_TEST_MASK = 21,
    C_MOUSE = 22,
    C_VIRTUAL_POWER = 23,
    C_EXTERNAL_POWER = 24,
    C_HOST_GUID = 25,
};

// Offsets are packed: the 11-byte date is followed by the revision at 11 and the first number at
// 17. The last item ends at 155 + 16 = 171, which is CTLR_DATA_SIZE; do_ctlr copies that many
// bytes as the previous state.
constexpr agent_item CTLR_ITEMS[] = {
    {C_ROM_DATE, "vdnRb2CntlrRomDate", ITEM_STRING, ACCESS_RD, 11, 0, nullptr},
    {C_ROM_REVISION, "vdnRb2CntlrRomRevision", ITEM_STRING, ACCESS_RD, 6, 11, nullptr},
    {C_VIDEO, "vdnRb2CntlrVideoStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 17, nullptr},
    {C_BATTERY_ENABLED, "vdnRb2CntlrBatteryEnabled", ITEM_UNSIGNED, ACCESS_RDWR, 4, 21, ctlr_set},
    {C_BATTERY_STATUS, "vdnRb2CntlrBatteryStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 25, nullptr},
    {C_BATTERY_PERCENT, "vdnRb2CntlrBatteryPercentCharged", ITEM_UNSIGNED, ACCESS_RD, 4, 29, nullptr},
    {C_ALERT_STATUS, "vdnRb2CntlrAlertStatus", ITEM_UNSIGNED, ACCESS_RDWR, 4, 33, ctlr_set},
    {C_PENDING_ALERTS, "vdnRb2CntlrPendingAlerts", ITEM_UNSIGNED, ACCESS_RDWR, 4, 37, ctlr_set},
    {C_SELF_TEST_ERRORS, "vdnRb2CntlrSelfTestErrors", ITEM_UNSIGNED, ACCESS_RD, 4, 41, nullptr},
    {C_AGENT_LOCATION, "vdnRb2CntlrAgentLocation", ITEM_UNSIGNED, ACCESS_RD, 4, 45, nullptr},
    {C_LAST_UPDATE, "vdnRb2CntlrLastDataUpdate", ITEM_RAW, ACCESS_RD, 7, 49, nullptr},
    {C_DATA_STATUS, "vdnRb2CntlrDataStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 56, nullptr},
    {C_COLD_REBOOT, "vdnRb2CntlrColdReboot", ITEM_UNSIGNED, ACCESS_RDWR, 4, 60, ctlr_set},
    {C_BAD_LOGIN_THRESH, "vdnRb2CntlrBadLoginAttemptsThresh", ITEM_UNSIGNED, ACCESS_RD, 4, 64, nullptr},
    {C_SERIAL, "vdnRb2CntlrBoardSerialNumber", ITEM_STRING, ACCESS_RD, 41, 68, nullptr},
    {C_REMOTE_SESSION, "vdnRb2CntlrRemoteSessionStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 109, nullptr},
    {C_INTERFACE, "vdnRb2CntlrInterfaceStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 113, nullptr},
    {C_SYSTEM_ID, "vdnRb2CntlrSystemId", ITEM_STRING, ACCESS_RDWR, 10, 117, ctlr_set},
    {C_KEYBOARD, "vdnRb2CntlrKeyboardCableStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 127, nullptr},
    {C_SERVER_IP, "vdnRb2ServerIpAddress", ITEM_IPADDR, ACCESS_RD, 4, 131, nullptr},
    {C_MODEL, "vdnRb2CntlrModel", ITEM_UNSIGNED, ACCESS_RD, 4, 135, nullptr},
    {C_SELF_TEST_MASK, "vdnRb2CntlrSelfTestErrorMask", ITEM_UNSIGNED, ACCESS_RD, 4, 139, nullptr},
    {C_MOUSE, "vdnRb2CntlrMouseCableStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 143, nullptr},
    {C_VIRTUAL_POWER, "vdnRb2CntlrVirtualPowerCableStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 147, nullptr},
    {C_EXTERNAL_POWER, "vdnRb2CntlrExternalPowerCableStatus", ITEM_UNSIGNED, ACCESS_RD, 4, 151, nullptr},
    {C_HOST_GUID, "vdnRb2CntlrHostGUID", ITEM_RAW, ACCESS_RD, 16, 155, nullptr},
};

bool g_first = true;          // the object is still to be created
bool g_first_decode = true;   // no status decoded yet
// Until this is true g_last_condition holds no real condition, so the comparison with it is
// skipped.
bool g_condition_given = false;
int g_last_condition = 0;

uint32_t item_u32(obj_rec *obj, uint16_t id)
{
    return static_cast<uint32_t>(agent_get_int(obj, id));
}

// An item's value in a copy of the data area taken before the update.
uint32_t prev_u32(const uint8_t *prev, uint16_t id)
{
    uint32_t v = 0;
    // Copied bytewise because the packed offsets, such as 17, are not aligned for a 32-bit read.
    std::memcpy(&v, prev + CTLR_ITEMS[id].offset, sizeof v);
    return v;
}

// A text of fixed width into an item: at most the item's size, the rest
// zero (a full-width text has no NUL; readers bound it by the size).
void set_fixed_text(obj_rec *obj, uint16_t id, const char *text, size_t n)
{
    item_desc *item = agent_item_of(obj, id);
    if (item == nullptr)
        return;
    // Clearing first keeps the tail of a longer old text from showing after a shorter new one.
    std::memset(item_value(item), 0, item->size);
    agent_set_bytes(obj, id, text, strnlen(text, n));
}

}  // namespace

// An input to board_condition beside the board's own items.
int32_t nic_condition = 0;
// The nic_condition that went into the last condition handed on. While the two differ,
// update_condition computes again even if the board's items stand still.
int32_t nic_condition_taken = 0;

// The one way the status is read here. The structure is cleared first, so bytes the reply does not
// fill are zero, and the expected length comes from tqm_status_len(), not from sizeof.
int read_status(tqm_status &st)
{
    st = tqm_status{};
    return tqm_command(tqm_fd, TQM_CMD_STATUS, nullptr, 0, &st, tqm_status_len());
}

// Sends the whole low half of the flags, so a caller must pass the bits it wants kept as well as
// the one it changes. The present status is read first because the request is built from it; if
// that read does not succeed, nothing is sent and its result is returned.
int set_zbk_sts(uint16_t flags_low)
{
    tqm_status st;
    const int rc = read_status(st);
    if (rc != TQM_OK) {
        agentlog_fprintf(stderr, rc == TQM_FAILED ? "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n"
                                                  : "vsxremoted : TQM_SENDPKT Error Respone Packet received\n");
        return rc;
    }
    tqm_set_status set;
    const size_t len = tqm_build_set_status(st, tqm_class, flags_low, 0, set);
    uint8_t reply[TQM_REPLY_HDR_LEN] = {};
    const int sent = tqm_send(tqm_fd, &set, len, reply, sizeof reply);
    if (sent == TQM_FAILED)
        agentlog_fprintf(stderr, "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n");
    else if (sent == TQM_ERROR_REPLY)
        agentlog_fprintf(stderr, "vsxremoted : TQM_SENDPKT Error Respone Packet received\n");
    return sent;
}

namespace {

// The status items. 0 when the board did not answer (InterfaceStatus 3),
// 2 for an error reply (nothing decoded), 1 done.
int update_status(obj_rec *obj)
{
    tqm_status st;
    int rc = read_status(st);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : get_zbk_status():TQM_SENDPKT ioctl failed\n");
        // The other items keep the values of the last good poll, so a silent board changes nothing
        // but this item.
        agent_set_int(obj, C_INTERFACE, 3);
        return TQM_FAILED;
    }
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "vsxremoted : get_zbk_status():TQM_SENDPKT error resp received \n");
        return TQM_ERROR_REPLY;
    }
    const bool yqp = tqm_class == TQM_CLASS_YQP;
    const uint32_t f = st.flags;
    const uint16_t b = st.battery;

    // Items that do not vary between polls are filled from the first decoded reply. A failed read
    // leaves the flag set, and the next poll does it.
    if (g_first_decode) {
        agent_set_int(obj, C_DATA_STATUS, 3);
        agent_set_int(obj, C_COLD_REBOOT, 1);
        set_fixed_text(obj, C_SERIAL, st.serial, sizeof st.serial);
        if (!yqp) {
            agent_set_int(obj, C_MODEL, 2);
            // 511 is 0x1FF, the nine lowest bits set. The other class takes its mask from the
            // reply.
            agent_set_int(obj, C_SELF_TEST_MASK, 511);
        } else {
            if (st.model_valid == 1) {
                // Set before the items below, which depend on it already in this poll. Without a
                // valid model it stays 0 and the board is treated like the others.
                model4_board = st.model == 1 ? 1 : 0;
                agent_set_int(obj, C_MODEL, model4_board ? 4 : 3);
            } else {
                agentlog_fprintf(stderr, "vsxremoted : get_zbk_status : ctlr_model\t\t\t\tis not OK\n");
            }
            agent_set_int(obj, C_SELF_TEST_MASK, st.self_test_mask);
        }
        g_first_decode = false;
    }

    const tqm_time_fields rom = tqm_time_unpack(st.rom_date);
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", rom.month, rom.day, rom.year);
    agent_set_text(obj, C_ROM_DATE, date);
    agent_set_text(obj, C_ROM_REVISION, rom_revision_text(st.rom_revision, 6).c_str());
    const bool m4 = model4_board != 0;
    // On a model 4 board the video and battery items get fixed values, while the mouse and power
    // cable items below are decoded. On the others it is the reverse, with 1 for those cables.
    agent_set_int(obj, C_VIDEO, m4 ? 1 : (f & TQM_STS_VIDEO) ? 2 : 3);
    agent_set_int(obj, C_BATTERY_ENABLED, m4 ? 4 : (f & TQM_STS_BATTERY_ENABLED) ? 2 : 3);
    agent_set_int(obj, C_BATTERY_STATUS, m4 ? 1 : battery_status(b));
    // The percentage is the low byte of the battery word; battery_status gets the whole word.
    agent_set_int(obj, C_BATTERY_PERCENT, m4 ? 0 : b & 0xFF);
    agent_set_int(obj, C_ALERT_STATUS, (f & TQM_STS_ALERT) ? 2 : 3);
    // Reversed against the neighbouring items: a set bit gives 3 and a clear one 2.
    agent_set_int(obj, C_PENDING_ALERTS, (f & TQM_STS_PENDING_ALERTS) ? 3 : 2);
    agent_set_int(obj, C_SELF_TEST_ERRORS, st.self_test_errors);
    agent_set_int(obj, C_AGENT_LOCATION, 1);
    // Class yqp reports seven zero bytes here, since the time is unpacked for the other class
    // only.
    uint8_t last[7] = {};
    if (!yqp)
        tqm_time_raw7(st.last_update, last);
    agent_set_raw(obj, C_LAST_UPDATE, last, sizeof last);
    agent_set_int(obj, C_REMOTE_SESSION, (f & TQM_STS_REMOTE_SESSION) ? 2 : 3);
    agent_set_int(obj, C_KEYBOARD, (f & TQM_STS_KEYBOARD_CABLE) ? 2 : 3);
    const uint8_t no_address[4] = {};
    agent_set_raw(obj, C_SERVER_IP, no_address, sizeof no_address);
    agent_set_int(obj, C_MOUSE, m4 ? ((f & TQM_STS_MOUSE_CABLE) ? 2 : 3) : 1);
    // The video bit has a second use: on a model 4 board it tells the state of the virtual power
    // cable.
    agent_set_int(obj, C_VIRTUAL_POWER, m4 ? ((f & TQM_STS_VIDEO) ? 2 : 3) : 1);
    agent_set_int(obj, C_EXTERNAL_POWER, m4 ? ((b & 0x4000) ? 3 : 2) : 1);

    // Whether the board still answers.
    tqm_status again;
    rc = read_status(again);
    // An answer gives 2, an error reply 1 and no answer 3. A board that falls silent between the
    // two reads therefore counts as failed although its items were just refreshed.
    const uint32_t interface = rc == TQM_OK ? 2 : rc == TQM_ERROR_REPLY ? 1 : 3;
    agent_set_int(obj, C_INTERFACE, interface);
    return interface == 3 ? TQM_FAILED : TQM_OK;
}

// The bad-login threshold from the communication settings of the class.
int update_threshold(obj_rec *obj)
{
    int rc;
    uint16_t threshold = 0;
    // The class decides both the command and the reply layout; the threshold is a field of each.
    if (tqm_class == TQM_CLASS_YQP) {
        tqm_comm_params_yqp c{};
        rc = tqm_command(tqm_fd, TQM_CMD_COMM_PARAMS_YQP, nullptr, 0, &c, sizeof c);
        threshold = c.bad_login_threshold;
    } else {
        tqm_comm_params c{};
        rc = tqm_command(tqm_fd, TQM_CMD_COMM_PARAMS, nullptr, 0, &c, sizeof c);
        threshold = c.bad_login_threshold;
    }
    if (rc == TQM_FAILED)
        agentlog_fprintf(stderr, "vsxremoted : get_comm_parm():TQM_SENDPKT ioctl failed\n");
    // An error reply leaves the old threshold standing. do_ctlr stops its updates for TQM_FAILED
    // alone, so it goes on to the system id in that case.
    if (rc == TQM_OK)
        agent_set_int(obj, C_BAD_LOGIN_THRESH, threshold);
    return rc;
}

int update_system_id(obj_rec *obj)
{
    tqm_server_info si{};
    const int rc = tqm_command(tqm_fd, TQM_CMD_SERVER_INFO, nullptr, 0, &si, tqm_server_info_len());
    if (rc == TQM_FAILED)
        agentlog_fprintf(stderr, "vsxremoted : get_serv_info():TQM_SENDPKT ioctl failed\n");
    // As with the threshold, the item changes only on a good reply.
    if (rc == TQM_OK)
        set_fixed_text(obj, C_SYSTEM_ID, si.system_id, sizeof si.system_id);
    return rc;
}

// A trap of the controller group: sent without touching the skeleton's
// trap flag, so -t NOT_OK and the peer's trap-enable mail hold.
struct board_trap {
    int32_t number;
    uint16_t item;       // the item it watches
    uint32_t became;     // the value that raises it; CHANGED_NOT_ZERO for any new value but 0
    bool with_item;      // the item goes with the trap
    const char *text;
    const char *sent;
    const char *not_sent;
};
// Tested before became is compared with a value, so it works as a mark and not as an item value to
// wait for.
constexpr uint32_t CHANGED_NOT_ZERO = 0xFFFFFFFF;

// The 0 in became is not used: this trap is raised by a status bit in check_thresh_bit and is not
// in CHANGE_TRAPS.
constexpr board_trap BAD_LOGIN_TRAP = {
    9003, C_BAD_LOGIN_THRESH, 0, true, "The Remote Tessary f/w has detected unauthorized login attempts",
    "vsxremoted : unauthorised login trap sent \n", "vsxremoted : unauthorised login trap cpould not be sent \n"};
// Named on its own because do_ctlr also sends it on the first poll, when there is no earlier value
// to compare.
constexpr board_trap SELF_TEST_TRAP = {
    9005, C_SELF_TEST_ERRORS, CHANGED_NOT_ZERO, true, "The Remote Tessary f/w has detected a board self test error",
    "vsxremoted : Self test error trap sent \n", "vsxremoted : Self test error trap coule not be sent \n"};
// The traps of a change since the previous poll, in the order they are
// checked (after the bad-login bit).
constexpr board_trap CHANGE_TRAPS[] = {
    {9004, C_BATTERY_STATUS, 3, false, "The Remote Tessary Battery has failed and needs to be replaced",
     "vsxremoted : Battery failed trap sent \n", "vsxremoted : Battery failed trap could not be sent \n"},
    SELF_TEST_TRAP,
    {9006, C_INTERFACE, 3, false, "The firmware is not responding", "vsxremoted : Interface notresponding trap sent \n",
     "vsxremoted : Interface notresponding trap could not be sent \n"},
    {9007, C_BATTERY_STATUS, 4, false, "The Remote Tessary battery has been disconnected",
     "vsxremoted : battery disconnected trap sent \n", "vsxremoted : battery disconnected trap could not be sent \n"},
    {9010, C_EXTERNAL_POWER, 3, false, "The Remote Tessary external power cable has been disconnected",
     "vsxremoted : external power cable disconnected trap sent \n",
     "vsxremoted : external power cable disconnected trap could not be sent \n"},
    {9008, C_KEYBOARD, 3, false, "The Remote Tessary keyboard cable has been disconnected",
     "vsxremoted : Keyboard cable disconncted trap sent \n",
     "vsxremoted : Keyboard cable disconncted trap could not be sent \n"},
    {9009, C_MOUSE, 3, false, "The Remote Tessary mouse cable has been disconnected",
     "vsxremoted : mouse cable disconncted trap sent \n", "vsxremoted : mouse cable disconncted trap could not be sent \n"},
};

void send_board_trap(const board_trap &t, obj_rec *obj)
{
    char message[256];
    std::snprintf(message, sizeof message, "%s", t.text);
    // The item id serves as the one index sent. A trap without an item passes no object and a
    // count of 0 instead.
    const int32_t indices[1] = {t.item};
    const int rc = t.with_item ? send_trap(obj, indices, 1, message, t.number)
                               : send_trap(nullptr, nullptr, 0, message, t.number);
    // A trap that could not be sent is logged and not tried again, as the change it reports is no
    // longer new on the next poll.
    agentlog_fprintf(stderr, "%s", rc == 0 ? t.sent : t.not_sent);
}

// The bad-login bit: cleared on the board, then the trap; none when the
// board keeps the bit.
void check_thresh_bit(obj_rec *obj)
{
    // The flags are read anew, so the bits sent back below are as recent as possible and not those
    // of the start of the poll.
    tqm_status st;
    const int rc = read_status(st);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : check_thresh_bit:TQM_SENDPKT ioctl failed\n");
        return;
    }
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "vsxremoted : check_thresh_bit :Error Respone Packet received\n");
        return;
    }
    if (!(st.flags & TQM_STS_BAD_LOGIN))
        return;
    // Clearing comes before the trap so that one event is not reported on each poll. If it fails,
    // the bit is still there, no trap goes out, and the next poll tries again.
    if (set_zbk_sts(static_cast<uint16_t>(st.flags & 0xFFFF & ~TQM_STS_BAD_LOGIN)) == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : check_thresh_bit(): set_zbk_sts() failed\n");
        return;
    }
    send_board_trap(BAD_LOGIN_TRAP, obj);
}

// The traps of what changed since the previous poll, in their order.
void trap_check(obj_rec *obj, const uint8_t *prev)
{
    // The bad-login bit lives on the board and not in the data area, so it is handled apart from
    // the comparisons below.
    check_thresh_bit(obj);
    for (const board_trap &t : CHANGE_TRAPS) {
        const uint32_t now = item_u32(obj, t.item);
        const uint32_t before = prev_u32(prev, t.item);
        // A named value raises its trap on arrival only: battery status 2 to 3 sends 9004, and
        // staying at 3 sends nothing. Self test errors going from 0 to 4 or from 4 to 6 send 9005,
        // while 6 to 0 does not.
        const bool raised = t.became == CHANGED_NOT_ZERO ? now != 0 && now != before : now == t.became && before != t.became;
        if (raised)
            send_board_trap(t, obj);
    }
}

void update_condition(obj_rec *obj, const uint8_t *prev, bool first)
{
    const uint32_t interface = item_u32(obj, C_INTERFACE);
    const uint32_t battery = item_u32(obj, C_BATTERY_STATUS);
    const uint32_t errors = item_u32(obj, C_SELF_TEST_ERRORS);
    // With the three items and the network condition unchanged the result would be the same, so
    // nothing is computed. The first poll has no earlier values and goes on regardless.
    if (!first && battery == prev_u32(prev, C_BATTERY_STATUS) && interface == prev_u32(prev, C_INTERFACE) &&
        errors == prev_u32(prev, C_SELF_TEST_ERRORS) && nic_condition == nic_condition_taken)
        return;
    const int condition = board_condition(interface, battery, errors, nic_condition);
    // A result outside 1 to 4 is dropped, and the last condition given stays in force.
    if (condition < 1 || condition > 4)
        return;
    // An unchanged condition is not handed on again. nic_condition_taken is left alone too, so
    // later polls compute again until a new condition is given.
    if (!first && g_condition_given && condition == g_last_condition)
        return;
    set_condition(condition);
    g_condition_given = true;
    g_last_condition = condition;
    nic_condition_taken = nic_condition;
}

// A 32-bit value of a SET, little-endian.
bool set_value_u32(const uint8_t *value, uint32_t length, uint32_t &out)
{
    // At least four bytes are needed, and further ones are ignored. Building the number from bytes
    // makes it independent of the host's byte order: 02 00 00 00 gives 2.
    if (value == nullptr || length < 4)
        return false;
    out = static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
          static_cast<uint32_t>(value[2]) << 16 | static_cast<uint32_t>(value[3]) << 24;
    return true;
}

// The low half of the status flags as the board has them now with one bit
// changed, through set_zbk_sts. True when the board took it (an error reply
// counts as taken).
bool change_flag(uint32_t bit, bool on)
{
    // Reading first keeps the other flags as the board has them at this moment, not as the last
    // poll saw them.
    tqm_status st;
    if (read_status(st) != TQM_OK) {
        agentlog_fprintf(stderr, "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n");
        return false;
    }
    uint16_t low = static_cast<uint16_t>(st.flags & 0xFFFF);
    // The bit must lie in the low 16, the only half that is sent. For example, low 0x0005 with bit
    // 0x0004 off becomes 0x0001.
    low = static_cast<uint16_t>(on ? (low | bit) : (low & ~bit));
    return set_zbk_sts(low) != TQM_FAILED;
}

// BatteryEnabled and AlertStatus: 2 (bit set) and 3 (bit clear), each
// only to the other value.
struct toggle_item {
    uint16_t id;
    uint32_t bit;
    const char *called;       // the debug line
    const char *to3_failed;   // the log line of a failed change to 3
    const char *to2_failed;   // ... to 2
};
// ctlr_set searches this table before its own cases, so another item with the same 2 and 3 values
// needs just a row here and ctlr_set in its CTLR_ITEMS entry.
constexpr toggle_item TOGGLES[] = {
    {C_BATTERY_ENABLED, TQM_STS_BATTERY_ENABLED,
     "vsxremoted : vdnRb2ctlrBatteryEnabled set routine is called\n",
     "vsxremoted : unable to serve the set request for CTLR_BATTERY_ENABLED \n",
     "vsxremoted : unable to serve the set request for CTLR_BATTERY_ENABLED\n"},
    {C_ALERT_STATUS, TQM_STS_ALERT, "vsxremoted : vdnRb2ctlrAlertStatus set routine is called\n",
     "vsxremoted : unable to serve the set request for CTLR_ALERT_RSTATU\n",
     "vsxremoted : unable to serve the set request for CTLR_ALERT_STATUS\n"},
};

int toggle_set(uint32_t op, obj_rec *obj, const toggle_item &t, const uint8_t *value, uint32_t length)
{
    if (tqm_debug)
        agentlog_fprintf(stderr, "%s", t.called);
    uint32_t wanted = 0;
    const uint32_t current = item_u32(obj, t.id);
    // 5 - wanted is the opposite value: 2 is accepted only while the item is 3, and 3 only while
    // it is 2. On a model 4 board BatteryEnabled is 4, so both requests are refused.
    if (!set_value_u32(value, length, wanted) || (wanted != 2 && wanted != 3) || current != 5 - wanted)
        return -1;
    // The check call ends before any traffic with the board. The tests above run again at commit,
    // when the item may have changed.
    if (op == SET_OP_CHECK)
        return 0;
    if (!change_flag(t.bit, wanted == 2)) {
        agentlog_fprintf(stderr, "%s", wanted == 3 ? t.to3_failed : t.to2_failed);
        return -1;
    }
    // The item follows at once, so readers need not wait for the next poll to see the new value.
    agent_set_int(obj, t.id, wanted);
    return 0;
}

int system_id_set(uint32_t op, obj_rec *obj, const uint8_t *value, uint32_t length)
{
    // Zeroed, so a short id is padded to the full width and replaces the old one completely.
    char id[TQM_SYSTEM_ID_LEN] = {};
    // The length is bounded by both the value and the id's width, and characters past that width
    // are not looked at. A null or empty value gives n = 0 and clears the id.
    const size_t n = value == nullptr ? 0 : strnlen(reinterpret_cast<const char *>(value),
                                                    length < TQM_SYSTEM_ID_LEN ? length : TQM_SYSTEM_ID_LEN);
    for (size_t i = 0; i < n; ++i) {
        if (!std::isdigit(value[i])) {
            agentlog_fprintf(stderr, "vsxremoted : system Id setting is not valid \n");
            return -1;
        }
        id[i] = static_cast<char>(value[i]);
    }
    if (op == SET_OP_CHECK)
        return 0;
    // The current server information is read first because the set request carries the whole
    // structure; the fields other than the id go back as the board gave them.
    tqm_server_info si{};
    const size_t len = tqm_server_info_len();
    if (tqm_command(tqm_fd, TQM_CMD_SERVER_INFO, nullptr, 0, &si, len) != TQM_OK) {
        agentlog_fprintf(stderr, "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n");
        return -1;
    }
    // The reply goes back as the set request with the new id.
    const tqm_pkt_hdr h{static_cast<uint16_t>(len), 0, TQM_CMD_SET_SERVER_INFO, 0};
    // The header lies at the start of the structure, so this turns the reply into a request
    // without moving the fields behind it.
    std::memcpy(&si, &h, sizeof h);
    std::memcpy(si.system_id, id, sizeof si.system_id);
    uint8_t reply[TQM_REPLY_HDR_LEN] = {};
    const int rc = tqm_send(tqm_fd, &si, len, reply, sizeof reply);
    if (rc == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : rb2_cntrl_set():TQM_SENDPKT ioctl failed\n");
        return -1;
    }
    // An error reply refuses the SET here, whereas change_flag counts one as taken.
    if (rc == TQM_ERROR_REPLY) {
        agentlog_fprintf(stderr, "vsxremoted : startup():Error Respone Packet received\n");
        return -1;
    }
    set_fixed_text(obj, C_SYSTEM_ID, id, sizeof id);
    return 0;
}

}  // namespace

int ctlr_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    // SETs come as a check and then a commit, and any other operation is refused before an item is
    // looked at.
    if (obj == nullptr || item == nullptr || (op != SET_OP_CHECK && op != SET_OP_COMMIT))
        return -1;
    for (const toggle_item &t : TOGGLES)
        if (item->id == t.id)
            return toggle_set(op, obj, t, value, length);
    uint32_t v = 0;
    switch (item->id) {
    case C_PENDING_ALERTS:
        if (tqm_debug)
            agentlog_fprintf(stderr, "vsxremoted : vdnRb2ctlrPendingAlerts set routine is called\n");
        // 4 is the one value accepted, and it sets the board's pending-alerts bit.
        if (!set_value_u32(value, length, v) || v != 4)
            return -1;
        if (op == SET_OP_CHECK)
            return 0;
        if (!change_flag(TQM_STS_PENDING_ALERTS, true)) {
            agentlog_fprintf(stderr, "vsxremoted : unable to serve the set request for vdnRb2Cntlr Group\n");
            return -1;
        }
        // 4 marks the request in the item until the next good poll, which decodes the bit again as
        // 3 or 2.
        agent_set_int(obj, C_PENDING_ALERTS, 4);
        return 0;
    case C_SYSTEM_ID:
        if (tqm_debug)
            agentlog_fprintf(stderr, "vsxremoted : vdnRb2ctlrSystemId set routine is called\n");
        return system_id_set(op, obj, value, length);
    default:
        return -1;
    }
}

int do_ctlr()
{
    if (tqm_debug)
        agentlog_fprintf(stderr, "vsxremoted : Updating Controller group variables \n");
    obj_rec *obj = agent_obj(g_first, CTLR, CTLR_DATA_SIZE, CTLR_ITEMS);
    if (obj == nullptr)
        return TQM_FAILED;
    // The flag is kept for this poll and cleared only after the object exists, so a failed
    // creation is tried again as a first poll.
    const bool first = g_first;
    g_first = false;
    uint8_t prev[CTLR_DATA_SIZE];
    // The copy must be taken before update_status writes into the same area; otherwise old and new
    // would be equal and no trap would be raised.
    std::memcpy(prev, obj_data(obj), sizeof prev);

    int result = TQM_OK;
    // The steps run in order and stop at the first that gets no answer, which spares a silent
    // board further commands. An error reply does not stop them.
    if (update_status(obj) == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : unable to update vdnRb2Cntrl Group\n");
        result = TQM_FAILED;
    } else if (update_threshold(obj) == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : unable to update vdnRb2CntlrBadLoginAttemptsThresh\n");
        result = TQM_FAILED;
    } else if (update_system_id(obj) == TQM_FAILED) {
        agentlog_fprintf(stderr, "vsxremoted : unable to update vdnRb2CntlrSystemId\n");
        result = TQM_FAILED;
    }

    // The first poll has no earlier state, so cables or a battery found in a bad state raise no
    // trap. Existing self test errors are still reported.
    if (first) {
        if (item_u32(obj, C_SELF_TEST_ERRORS) != 0)
            send_board_trap(SELF_TEST_TRAP, obj);
    } else {
        trap_check(obj, prev);
    }
    // Condition and write follow after a failed update too; that is how InterfaceStatus 3 reaches
    // readers and the rolled-up condition.
    update_condition(obj, prev, first);
    agent_obj_write(obj);
    return result;
}
