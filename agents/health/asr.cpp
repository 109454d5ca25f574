// health/asr: the automatic server recovery timer, its NVRAM settings, its
// SETs and the daemon vdnasrd.
#include "asr.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/casr.h>

#include "agent.h"
#include "agent_obj.h"
#include "envmond.h"
#include "health_condition.h"
#include "health_devices.h"
#include "rom.h"

namespace {

// Publishes the recovery timer's state as one object and carries out the SETs made on it. The
// first poll reads all settings from NVRAM and the driver into g_asr; later polls ask again only
// for the status and the three texts, so the other values change through SETs alone. Each poll
// then fills the object from that cache, reports the condition and writes the object if its bytes
// differ from the last ones written. A SET arrives as a check and as a commit: both test the value
// against the cache, and only the commit writes NVRAM, switches the timer and updates the cache.
constexpr char ASR_OBJECT[] = "asr";
// The end of the last item: ITEM_NETWORK starts at 192 and takes 4 bytes. write_if_changed
// compares and copies this many bytes, so a new item must raise it.
constexpr uint32_t ASR_DATA_SIZE = 196;

enum asr_item : uint16_t {
    ITEM_STATUS = 0,
    ITEM_MAJOR = 1,
    ITEM_MINOR = 2,
    ITEM_TIMEOUT = 3,
    ITEM_BASE_IO = 4,
    ITEM_RESET = 5,
    ITEM_REBOOT = 6,
    ITEM_LIMIT = 7,
    // The id of the reboot count, not the number of items, which is 19.
    ITEM_COUNT = 8,
    ITEM_PAGER = 9,
    ITEM_PAGER_NUMBER = 10,
    ITEM_COMM_PORT = 11,
    ITEM_BAUD = 12,
    ITEM_PAGER_MESSAGE = 13,
    ITEM_CONDITION = 14,
    ITEM_DIAL_IN = 15,
    ITEM_DIAL_OUT = 16,
    ITEM_DIAL_OUT_NUMBER = 17,
    ITEM_NETWORK = 18,
};

constexpr uint16_t NUMBER_SIZE = 60;    // pager and dial-out numbers
constexpr uint16_t MESSAGE_SIZE = 9;    // pager message
// The two numbers in each row are size and offset. Items follow each other without gaps except
// after the pager message, which ends at 108 + 9 = 117 while the next integer starts at 120 to
// stay aligned on 4. Writable items name asr_set_action and the read-only ones name no action; an
// item made writable also needs a case there or in set_integer_item.
constexpr agent_item ASR_ITEMS[] = {
    {ITEM_STATUS, "vdnHeAsrStatus", ITEM_SIGNED, ACCESS_RDWR, 4, 0, asr_set_action},
    {ITEM_MAJOR, "vdnHeAsrMajorVersion", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {ITEM_MINOR, "vdnHeAsrMinorVersion", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {ITEM_TIMEOUT, "vdnHeAsrTimeout", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {ITEM_BASE_IO, "vdnHeAsrBaseIo", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {ITEM_RESET, "vdnHeAsrReset", ITEM_SIGNED, ACCESS_RDWR, 4, 20, asr_set_action},
    {ITEM_REBOOT, "vdnHeAsrReboot", ITEM_SIGNED, ACCESS_RDWR, 4, 24, asr_set_action},
    {ITEM_LIMIT, "vdnHeAsrRebootLimit", ITEM_SIGNED, ACCESS_RD, 4, 28, nullptr},
    {ITEM_COUNT, "vdnHeAsrRebootCount", ITEM_SIGNED, ACCESS_RDWR, 4, 32, asr_set_action},
    {ITEM_PAGER, "vdnHeAsrPagerStatus", ITEM_SIGNED, ACCESS_RDWR, 4, 36, asr_set_action},
    {ITEM_PAGER_NUMBER, "vdnHeAsrPagerNumber", ITEM_STRING, ACCESS_RDWR, NUMBER_SIZE, 40, asr_set_action},
    {ITEM_COMM_PORT, "vdnHeAsrCommPort", ITEM_SIGNED, ACCESS_RDWR, 4, 100, asr_set_action},
    {ITEM_BAUD, "vdnHeAsrBaudRate", ITEM_SIGNED, ACCESS_RD, 4, 104, nullptr},
    {ITEM_PAGER_MESSAGE, "vdnHeAsrPagerMessage", ITEM_STRING, ACCESS_RDWR, MESSAGE_SIZE, 108, asr_set_action},
    {ITEM_CONDITION, "vdnHeAsrCondition", ITEM_SIGNED, ACCESS_RD, 4, 120, nullptr},
    {ITEM_DIAL_IN, "vdnHeAsrDialInStatus", ITEM_SIGNED, ACCESS_RDWR, 4, 124, asr_set_action},
    {ITEM_DIAL_OUT, "vdnHeAsrDialOutStatus", ITEM_SIGNED, ACCESS_RDWR, 4, 128, asr_set_action},
    {ITEM_DIAL_OUT_NUMBER, "vdnHeAsrDialOutNumber", ITEM_STRING, ACCESS_RDWR, NUMBER_SIZE, 132, asr_set_action},
    {ITEM_NETWORK, "vdnHeAsrNetworkAccessStatus", ITEM_SIGNED, ACCESS_RDWR, 4, 192, asr_set_action},
};

// NVRAM variables of the settings.
constexpr char NV_RESET[] = "VXHRST";
constexpr char NV_REBOOT[] = "VXHBOS";
constexpr char NV_LIMIT[] = "VXHRLM";
constexpr char NV_COUNT[] = "VXHRCN";
constexpr char NV_PAGER[] = "VXHPGN";
constexpr char NV_PAGER_NUMBER[] = "VXHPNM";
constexpr char NV_COMM_PORT[] = "VXHCOM";
constexpr char NV_BAUD[] = "VXHBPS";
constexpr char NV_PAGER_MESSAGE[] = "VXHMSG";
constexpr char NV_DIAL_IN[] = "VXHDIS";
constexpr char NV_DIAL_OUT[] = "VXHDOS";
constexpr char NV_DIAL_OUT_NUMBER[] = "VXHDON";
constexpr char NV_NETWORK[] = "VXHNET";
// Written by asr_switch but not read back here: the published status comes from the driver.
constexpr char NV_STATUS[] = "VXHSTS";

// A number is read with this much room; the texts with what their items
// hold (the pager message: 8 characters).
constexpr uint32_t NUMBER_READ = 512;
// The daemon check's answer is read as one line of at most this many bytes.
constexpr size_t CHECK_LINE_MAX = 512;
// One less than MESSAGE_SIZE, which leaves the item a byte for the closing NUL.
constexpr uint32_t PAGER_MESSAGE_MAX = 8;
// 59 characters, so that a number set by a user still has its NUL within the 60 bytes of the item.
constexpr uint32_t SET_NUMBER_MAX = NUMBER_SIZE - 1;
constexpr char PAGER_MESSAGE_CHARACTERS[] = "1234567890#*";

// The two-state settings (off 2, on 3; 1 when unknown) as NVRAM keeps them.
constexpr int32_t SETTING_OTHER = 1;
constexpr int32_t SETTING_OFF = 2;
constexpr int32_t SETTING_ON = 3;
// vdnHeAsrReset: 3 restarts the server, 4 resets it.
constexpr int32_t RESET_RESTART = 3;
constexpr int32_t RESET_RESET = 4;

// The cache between polls and SETs. The defaults mean "not known", and SETs lean on that: status,
// reset, the two-state settings and comm_port refuse a change while they still hold them.
struct asr_settings {
    int32_t status = ASR_NOT_AVAILABLE;
    int32_t reset = SETTING_OTHER;
    int32_t reboot = SETTING_OTHER;
    int32_t limit = 0;
    int32_t count = 0;
    int32_t pager = SETTING_OTHER;
    int32_t comm_port = 0;
    int32_t baud = 0;
    int32_t dial_in = SETTING_OTHER;
    int32_t dial_out = SETTING_OTHER;
    int32_t network = SETTING_OTHER;
    asr_info_block info{};
    std::string pager_number;
    std::string pager_message;
    std::string dial_out_number;
};

struct asr_group {
    bool started = false;   // the first poll has created the object
    asr_settings settings;
    condition_latch latch;
    // Keeps the first write from being skipped: until a write has succeeded, last holds nothing
    // worth comparing.
    bool written = false;
    std::array<uint8_t, ASR_DATA_SIZE> last{};   // the data bytes last written
};
asr_group g_asr;

// --- NVRAM ---------------------------------------------------------------

// A one-byte variable: its byte, or -1 when it cannot be read.
int read_byte(const char *name)
{
    uint8_t byte = 0;
    uint32_t length = 1;
    // A read that succeeds with no bytes counts as a failure too. Real bytes come back as 0 to
    // 255, so -1 cannot be mistaken for one.
    if (ev_read(name, &byte, &length) != 0 || length < 1)
        return -1;
    return byte;
}

int32_t read_number(const char *name)
{
    // Zeroed and one byte longer than the read, so the text is terminated even when the variable
    // fills all the room.
    char text[NUMBER_READ + 1] = {};
    uint32_t length = NUMBER_READ;
    if (ev_read(name, text, &length) != 0)
        return -1;
    // The length is cut to the room offered, whatever ev_read reports, so the parser stays inside
    // the buffer.
    return asr_nvram_number(text, length < NUMBER_READ ? length : NUMBER_READ);
}

// A text of at most max bytes, "" when it cannot be read.
std::string read_text(const char *name, uint32_t max)
{
    char text[NUMBER_SIZE + 1] = {};
    // Guards the fixed buffer: a larger request is cut to 60 bytes.
    if (max > NUMBER_SIZE)
        max = NUMBER_SIZE;
    uint32_t length = max;
    if (ev_read(name, text, &length) != 0)
        return "";
    // Ends at the first NUL or at the reported length, whichever comes first, since a stored text
    // need not be terminated.
    return std::string(text, strnlen(text, length < max ? length : max));
}

int write_bytes(const char *name, const void *bytes, uint32_t length)
{
    // ev_write takes the length by address; it gets this function's own copy, so the caller's
    // value cannot change.
    return ev_write(name, bytes, &length);
}

int write_digit(const char *name, char digit)
{
    return write_bytes(name, &digit, 1);
}

// '0' for off, '1' for on.
int write_setting(const char *name, int32_t value)
{
    return write_digit(name, value == SETTING_ON ? '1' : '0');
}

// --- the settings as NVRAM keeps them ----------------------------------------

int32_t two_state_of_byte(int byte)
{
    // Compares characters, not numbers: the byte '0' gives 2 and '1' gives 3. The -1 of a failed
    // read_byte falls through to 1, unknown.
    return byte == '0' ? SETTING_OFF : byte == '1' ? SETTING_ON : SETTING_OTHER;
}

// The same mapping for a variable parsed by read_number, so it compares with 0 and 1. An
// unreadable variable arrives as -1 and becomes SETTING_OTHER.
int32_t two_state_of_number(int32_t number)
{
    return number == 0 ? SETTING_OFF : number == 1 ? SETTING_ON : SETTING_OTHER;
}

int32_t reset_of_byte(int byte)
{
    return byte == '4' ? RESET_RESET : two_state_of_byte(byte);
}

// The low byte of a number, as the ROM's signed byte.
int32_t low_signed_byte(int32_t number)
{
    // Going through unsigned keeps the low eight bits: 300 is 0x12C and gives 0x2C, or 44, while
    // 200 is 0xC8 and gives -56.
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(number) & 0xFFu));
}

// The reboot limit and count: the signed byte, negative ones as 0.
int32_t count_of_number(int32_t number)
{
    // A failed read arrives as -1 and so becomes 0. A stored 127 stays 127, but 128 to 255 turn
    // negative and also end as 0.
    const int32_t byte = low_signed_byte(number);
    return byte < 0 ? 0 : byte;
}

int32_t baud_of_byte(int byte)
{
    static constexpr int32_t RATES[] = {300, 1200, 2400, 4800, 9600};
    // The digit is an index into RATES: '3' gives 4800. Anything else, a failed read included,
    // gives 0.
    return byte >= '0' && byte <= '4' ? RATES[byte - '0'] : 0;
}

// Ports count from 1; 0 when unknown.
int32_t comm_port_of_number(int32_t number)
{
    const int32_t byte = low_signed_byte(number);
    // NVRAM counts ports from 0, so a stored 0 is port 1; the SET of ITEM_COMM_PORT reverses this.
    return byte < 0 ? 0 : byte + 1;
}

// The settings, in the order the ROM is asked, and the information block;
// trap 6025 when the ROM counts a restart by the timer.
void read_settings(asr_settings &s)
{
    s.status = asr_status_query();
    s.reset = reset_of_byte(read_byte(NV_RESET));
    s.reboot = two_state_of_byte(read_byte(NV_REBOOT));
    s.count = count_of_number(read_number(NV_COUNT));
    // Sent from here only, and poll_asr calls this once per start, so a count that stays above 0
    // does not raise the trap at every poll.
    if (s.count > 0)
        send_trap(nullptr, nullptr, 0, ASR_RECOVERED_TEXT, ASR_RECOVERED_TRAP);
    s.limit = count_of_number(read_number(NV_LIMIT));
    s.comm_port = comm_port_of_number(read_number(NV_COMM_PORT));
    s.baud = baud_of_byte(read_byte(NV_BAUD));
    s.pager = two_state_of_byte(read_byte(NV_PAGER));
    s.dial_in = two_state_of_number(read_number(NV_DIAL_IN));
    s.dial_out = two_state_of_number(read_number(NV_DIAL_OUT));
    s.network = two_state_of_number(read_number(NV_NETWORK));
    s.info = asr_info_block{};
    // A failed request may have filled part of the block, so it is cleared again and zeros are
    // published.
    if (g_health_dev.casr >= 0 && health_request(g_health_dev.casr, ASR_GET_INFO, &s.info) < 0)
        s.info = asr_info_block{};
}

void read_texts(asr_settings &s)
{
    s.pager_number = read_text(NV_PAGER_NUMBER, NUMBER_SIZE);
    s.pager_message = read_text(NV_PAGER_MESSAGE, PAGER_MESSAGE_MAX);
    s.dial_out_number = read_text(NV_DIAL_OUT_NUMBER, NUMBER_SIZE);
}

// The items from the settings; fixed values while ASR is not available.
void publish(obj_rec *obj, const asr_settings &s)
{
    // ASR_OTHER still counts as available: the cached settings are then shown, and only the
    // condition becomes COND_OTHER.
    const bool available = s.status != ASR_NOT_AVAILABLE;
    const asr_info_block info = available ? s.info : asr_info_block{};
    agent_set_int(obj, ITEM_STATUS, s.status);
    agent_set_int(obj, ITEM_MAJOR, info.major);
    agent_set_int(obj, ITEM_MINOR, info.minor);
    agent_set_int(obj, ITEM_TIMEOUT, info.timeout);
    agent_set_int(obj, ITEM_BASE_IO, info.base_io);
    agent_set_int(obj, ITEM_RESET, available ? s.reset : SETTING_OTHER);
    agent_set_int(obj, ITEM_REBOOT, available ? s.reboot : SETTING_OTHER);
    agent_set_int(obj, ITEM_LIMIT, available ? s.limit : 0);
    agent_set_int(obj, ITEM_COUNT, available ? s.count : 0);
    agent_set_int(obj, ITEM_PAGER, available ? s.pager : SETTING_OTHER);
    agent_set_text(obj, ITEM_PAGER_NUMBER, available ? s.pager_number.c_str() : "");
    agent_set_int(obj, ITEM_COMM_PORT, available ? s.comm_port : 0);
    agent_set_int(obj, ITEM_BAUD, available ? s.baud : 0);
    agent_set_text(obj, ITEM_PAGER_MESSAGE, available ? s.pager_message.c_str() : "");
    // Needs no test of its own, because asr_condition already gives COND_OTHER for an unavailable
    // timer.
    agent_set_int(obj, ITEM_CONDITION, asr_condition(s.status, s.reset, s.count, s.limit));
    agent_set_int(obj, ITEM_DIAL_IN, available ? s.dial_in : SETTING_OTHER);
    agent_set_int(obj, ITEM_DIAL_OUT, available ? s.dial_out : SETTING_OTHER);
    agent_set_text(obj, ITEM_DIAL_OUT_NUMBER, available ? s.dial_out_number.c_str() : "");
    agent_set_int(obj, ITEM_NETWORK, available ? s.network : SETTING_OTHER);
}

void write_if_changed(obj_rec *obj)
{
    const uint8_t *data = obj_data(obj);
    if (g_asr.written && std::memcmp(g_asr.last.data(), data, ASR_DATA_SIZE) == 0)
        return;
    // The copy is taken only after a successful write. After a failure the bytes still differ from
    // last, or written is still false, and the next poll tries again.
    if (agent_obj_write(obj) == 0) {
        std::memcpy(g_asr.last.data(), data, ASR_DATA_SIZE);
        g_asr.written = true;
    }
}

// --- the daemon --------------------------------------------------------------

// The first line of the check holds the daemon's name.
bool daemon_found()
{
    char line[CHECK_LINE_MAX] = {};
    agent_command(ASR_DAEMON_CHECK, line, sizeof line);
    // Cuts the answer at the first newline, so a name on a later line does not count.
    line[strcspn(line, "\n")] = '\0';
    return std::strstr(line, ASR_DAEMON_NAME) != nullptr;
}

// Checks first and gives the start command only when the daemon is missing, so a running one is
// not started twice. The number of rounds is bounded by ASR_DAEMON_CHECKS.
bool daemon_runs()
{
    for (int check = 0; check < ASR_DAEMON_CHECKS; ++check) {
        if (daemon_found())
            return true;
        agent_command(ASR_DAEMON_START, nullptr, 0);
    }
    return false;
}

// --- SET -----------------------------------------------------------------------

bool int_value(const uint8_t *value, uint32_t length, int32_t *out)
{
    // The length must be exactly 4. The bytes are then copied rather than read through a cast
    // pointer, as the buffer need not be aligned for an integer.
    if (value == nullptr || length != sizeof(int32_t))
        return false;
    std::memcpy(out, value, sizeof *out);
    return true;
}

bool off_or_on(int32_t value)
{
    return value == SETTING_OFF || value == SETTING_ON;
}

// The text of a SET value: up to its first NUL.
std::string text_value(const uint8_t *value, uint32_t length)
{
    if (value == nullptr)
        return "";
    const auto *text = reinterpret_cast<const char *>(value);
    // The value may lack a NUL, so the search is bounded by its length.
    return std::string(text, strnlen(text, length));
}

// Accepts up to 8 characters from the list, and an empty message. A closing NUL counted in the
// length is refused: "12#" passes with length 3 and fails with 4.
bool pager_message_ok(const uint8_t *value, uint32_t length)
{
    if (length > PAGER_MESSAGE_MAX || (value == nullptr && length != 0))
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (value[i] == 0 || std::strchr(PAGER_MESSAGE_CHARACTERS, value[i]) == nullptr)
            return false;
    return true;
}

// Status 3 turns paging, dial-in and dial-out off with the timer: each
// that cannot be written keeps its setting and makes the result -1.
int turn_off_calls(asr_settings &s)
{
    int rc = 0;
    // std::pair turns the name arrays into plain pointers, so all three pairs have one type and
    // can stand in one list. The second member points into the cache, which lets the loop update
    // each setting in place.
    for (auto [name, setting] : {std::pair{NV_PAGER, &s.pager}, std::pair{NV_DIAL_IN, &s.dial_in},
                                 std::pair{NV_DIAL_OUT, &s.dial_out}}) {
        if (write_setting(name, SETTING_OFF) == 0)
            *setting = SETTING_OFF;
        else
            rc = -1;
    }
    return rc;
}

// Turning paging, dial-in or dial-out on needs the timer on.
int enable_for_calls(asr_settings &s)
{
    if (asr_switch(ASR_ENABLED) != 0)
        return -1;
    s.status = ASR_ENABLED;
    return 0;
}

// A two-state setting other than the status: the cached one known, the
// value 2 or 3; the commit writes the variable and then runs after.
template <typename After>
int set_two_state(bool commit, int32_t &setting, const char *name, int32_t value, After after)
{
    // Both the check and the commit pass here, so a setting that could not be read from NVRAM
    // cannot be set either.
    if (setting == SETTING_OTHER || !off_or_on(value))
        return -1;
    if (!commit)
        return 0;
    if (write_setting(name, value) != 0)
        return -1;
    // Stored before after runs: if that step fails, the result is -1 but the cache still matches
    // what NVRAM now holds.
    setting = value;
    return after();
}

int set_status(bool commit, asr_settings &s, int32_t value)
{
    // Refused while the state is unknown or the timer is unavailable, and for values other than
    // disabled and enabled.
    if (s.status == ASR_OTHER || s.status == ASR_NOT_AVAILABLE || (value != ASR_DISABLED && value != ASR_ENABLED))
        return -1;
    // Setting the current status again succeeds without touching the driver, the daemon or the
    // call settings.
    if (!commit || value == s.status)
        return 0;
    if (asr_switch(value) != 0)
        return -1;
    s.status = value;
    return value == ASR_DISABLED ? turn_off_calls(s) : 0;
}

// Handles the check and the commit of each writable integer. Every case tests its value before it
// looks at commit, so a value refused by the commit's tests is refused by the check as well.
int set_integer_item(bool commit, asr_settings &s, uint16_t id, int32_t value)
{
    auto none = [] { return 0; };
    auto calls = [&s] { return enable_for_calls(s); };
    switch (id) {
    case ITEM_STATUS:
        return set_status(commit, s, value);
    case ITEM_RESET:
        // The one change allowed is from 3 to 4. Once reset is 4, or while it is off or unknown,
        // each SET fails, a repeated 4 included.
        if (s.reset != RESET_RESTART || value != RESET_RESET)
            return -1;
        if (!commit)
            return 0;
        if (write_digit(NV_RESET, '4') != 0)
            return -1;
        s.reset = RESET_RESET;
        return 0;
    case ITEM_REBOOT:
        return set_two_state(commit, s.reboot, NV_REBOOT, value, none);
    case ITEM_COUNT:
        // The count can only be cleared. With reset 3, limit 3 and count 3 the condition is
        // COND_FAILED; clearing the count makes it COND_DEGRADED, as 0 is below 3.
        if (value != 0)
            return -1;
        if (!commit || s.count == 0)
            return 0;
        // Two bytes: the digit and the literal's closing NUL.
        if (write_bytes(NV_COUNT, "0", 2) != 0)
            return -1;
        s.count = 0;
        return 0;
    case ITEM_PAGER:
        // A commit of the value already held writes nothing and leaves the timer alone; the
        // dial-in and dial-out cases have no such shortcut.
        if (commit && s.pager != SETTING_OTHER && value == s.pager)
            return 0;
        return set_two_state(commit, s.pager, NV_PAGER, value, [&] { return value == SETTING_ON ? calls() : 0; });
    case ITEM_COMM_PORT:
        if (s.comm_port == 0 || (value != 1 && value != 2))
            return -1;
        if (!commit)
            return 0;
        // Back to the count from 0: port 1 is stored as '0' and port 2 as '1'.
        if (write_digit(NV_COMM_PORT, value == 1 ? '0' : '1') != 0)
            return -1;
        s.comm_port = value;
        return 0;
    case ITEM_DIAL_IN:
        return set_two_state(commit, s.dial_in, NV_DIAL_IN, value, [&] { return value == SETTING_ON ? calls() : 0; });
    case ITEM_DIAL_OUT:
        // Turning dial-out on also turns dial-in on and then enables the timer, in that order. A
        // failure on the way gives -1 but keeps the steps already done, in NVRAM and in the cache.
        // Turning it off leaves dial-in as it is.
        return set_two_state(commit, s.dial_out, NV_DIAL_OUT, value, [&] {
            if (value != SETTING_ON)
                return 0;
            if (write_setting(NV_DIAL_IN, SETTING_ON) != 0)
                return -1;
            s.dial_in = SETTING_ON;
            return calls();
        });
    case ITEM_NETWORK:
        return set_two_state(commit, s.network, NV_NETWORK, value, none);
    default:
        return -1;
    }
}

int set_text_item(bool commit, std::string &setting, const char *name, const std::string &text)
{
    if (!commit)
        return 0;
    // The text is written without a closing NUL; read_text finds its end by the length. The cache
    // follows only after the write succeeds.
    if (write_bytes(name, text.data(), static_cast<uint32_t>(text.size())) != 0)
        return -1;
    setting = text;
    return 0;
}

}  // namespace

// Reads leading decimal digits and stops at the first other character: "12a" gives 12. Without a
// digit at the start, as for a blank or a minus sign, the result is -1, which callers take as
// unreadable.
int32_t asr_nvram_number(const char *text, size_t length)
{
    if (text == nullptr || length == 0 || text[0] < '0' || text[0] > '9')
        return -1;
    int64_t number = 0;
    for (size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // The sum is 64 bits wide and tested after each digit, so it cannot overflow: "2147483648"
        // gives INT32_MAX however many digits follow.
        if (number > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(number);
}

// With the timer known, the condition follows the reset setting: off or 4 is OK, and 3 depends on
// the restarts used up. A count equal to the limit already fails: 2 of 3 is COND_DEGRADED, 3 of 3
// is COND_FAILED.
int32_t asr_condition(int32_t status, int32_t reset, int32_t count, int32_t limit)
{
    if (status == ASR_OTHER || status == ASR_NOT_AVAILABLE)
        return COND_OTHER;
    switch (reset) {
    case SETTING_OFF:
    case RESET_RESET:
        return COND_OK;
    case RESET_RESTART:
        return count < limit ? COND_DEGRADED : COND_FAILED;
    default:
        return COND_OTHER;
    }
}

// Asks in up to two steps. The first word settles the unknown (-1) and disabled (0) cases; any
// other word means enabled if ccsm_flag_54 is set, and otherwise the driver's state word decides.
// No device or a failed request gives ASR_NOT_AVAILABLE.
int32_t asr_status_query()
{
    const int casr = g_health_dev.casr;
    int32_t word = 0;
    if (casr < 0 || health_request(casr, ASR_GET_STATUS, &word) < 0)
        return ASR_NOT_AVAILABLE;
    if (word == -1)
        return ASR_OTHER;
    if (word == 0)
        return ASR_DISABLED;
    if (g_driver_vars.ccsm_flag_54 != 0)
        return ASR_ENABLED;
    int32_t state = 0;
    if (health_request(casr, ASR_GET_STATE, &state) < 0)
        return ASR_NOT_AVAILABLE;
    return state == ASR_STATE_ENABLED ? ASR_ENABLED : ASR_DISABLED;
}

int asr_switch(int32_t value)
{
    const int casr = g_health_dev.casr;
    if (casr < 0 || (value != ASR_DISABLED && value != ASR_ENABLED))
        return -1;
    const bool enable = value == ASR_ENABLED;
    // Without ccsm_flag_54 the daemon must be found before the timer is enabled; if it is not,
    // nothing has been changed yet. Disabling does not need it.
    if (enable && g_driver_vars.ccsm_flag_54 == 0 && !daemon_runs())
        return -1;
    // NVRAM comes first, so a failed write leaves the driver's timer as it was.
    if (write_digit(NV_STATUS, enable ? '1' : '0') != 0)
        return -1;
    return health_request(casr, enable ? ASR_ENABLE : ASR_DISABLE, nullptr) < 0 ? -1 : 0;
}

int poll_asr()
{
    // Until started is set the object is asked for as a new one. If that fails, started stays
    // false and the next poll begins again from here.
    obj_rec *obj = agent_obj(!g_asr.started, ASR_OBJECT, ASR_DATA_SIZE, ASR_ITEMS);
    if (obj == nullptr)
        return -1;
    asr_settings &s = g_asr.settings;
    if (!g_asr.started) {
        g_asr.started = true;
        read_settings(s);
    }
    // Asked at every poll, as read_settings runs only in the first one.
    s.status = asr_status_query();
    if (s.status != ASR_NOT_AVAILABLE)
        read_texts(s);
    publish(obj, s);
    // Takes the condition back out of the object, so publish has to come before it.
    report_condition(g_asr.latch, agent_get_int(obj, ITEM_CONDITION), SLOT_ASR);
    write_if_changed(obj);
    return 0;
}

int asr_set_action(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    std::printf("Entering set_action \n");
    std::fflush(stdout);
    // Operations other than check and commit are refused before the cache is touched.
    if (obj == nullptr || item == nullptr || (op != SET_OP_CHECK && op != SET_OP_COMMIT))
        return -1;
    const bool commit = op == SET_OP_COMMIT;
    asr_settings &s = g_asr.settings;
    // Stays -1 unless a case below accepts the value, so wrong lengths and unknown items fail
    // without further tests.
    int rc = -1;
    switch (item->id) {
    case ITEM_PAGER_NUMBER:
    case ITEM_DIAL_OUT_NUMBER:
        if (length <= SET_NUMBER_MAX && (value != nullptr || length == 0))
            rc = item->id == ITEM_PAGER_NUMBER
                     ? set_text_item(commit, s.pager_number, NV_PAGER_NUMBER, text_value(value, length))
                     : set_text_item(commit, s.dial_out_number, NV_DIAL_OUT_NUMBER, text_value(value, length));
        break;
    case ITEM_PAGER_MESSAGE:
        if (pager_message_ok(value, length))
            rc = set_text_item(commit, s.pager_message, NV_PAGER_MESSAGE, text_value(value, length));
        break;
    default: {
        int32_t number = 0;
        if (int_value(value, length, &number))
            rc = set_integer_item(commit, s, item->id, number);
        break;
    }
    }
    // Whatever the commit changed shows at once; the skeleton writes the
    // object when the result is 0.
    if (commit)
        publish(obj, s);
    return rc;
}

// Drops the cache, the latch and the copy of the written bytes. The next poll behaves as the
// first: it asks for a new object, reads all settings, may send the restart trap again and writes
// the object.
void asr_reset()
{
    g_asr = asr_group{};
}
