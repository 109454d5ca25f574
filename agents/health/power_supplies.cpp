// The power-supply bays: health/ps.0.<bay> from the cdt data tables
// (commands 151, 158, 156, 162, 159), rewritten on every poll, and the
// bays' traps. Twelfth in the poll, while the power-supply probe says the
// table is there.
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/cdt_power.h>

#include "agent.h"
#include "agent_obj.h"
#include "eventlog.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"
#include "power_supply.h"
#include "sinfo.h"

namespace {

// Bay objects are looked up again by name on every poll, so kind and chassis must stay fixed: a
// changed value would make the poll create a second set of objects beside the first.
constexpr char PS_KIND[] = "ps";
constexpr int32_t PS_CHASSIS = 0;
// Bays above this number are published but raise no bay traps.
constexpr int32_t PS_TRAP_BAYS = 20;

// The ids count from 0 in the order of the rows in PS_ITEMS, and bay_traps passes them to the trap
// sender as item indices. A new id needs a row in the same position.
enum ps_item : uint16_t {
    PS_ITEM_CHASSIS,
    PS_ITEM_BAY,
    PS_ITEM_PRESENT,
    PS_ITEM_CONDITION,
    PS_ITEM_STATUS,
    PS_ITEM_MAIN_VOLTAGE,
    PS_ITEM_CAPACITY_USED,
    PS_ITEM_CAPACITY_MAX,
    PS_ITEM_REDUNDANT,
    PS_ITEM_MODEL,
    PS_ITEM_SERIAL,
    PS_ITEM_AUTO_REV,
    PS_ITEM_HOT_PLUG,
    PS_ITEM_FIRMWARE,
    PS_ITEM_SPARE_PART,
};

// Each offset is taken from ps_record itself, because the poll copies a whole record over the
// object's data area in one memcpy; the items find their values only while both share one layout.
#define PS_AT(field) static_cast<uint32_t>(offsetof(ps_record, field))
constexpr agent_item PS_ITEMS[] = {
    {PS_ITEM_CHASSIS, "vdnHeFltTolPowerSupplyChassis", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(chassis), nullptr},
    {PS_ITEM_BAY, "vdnHeFltTolPowerSupplyBay", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(bay), nullptr},
    {PS_ITEM_PRESENT, "vdnHeFltTolPowerSupplyPresent", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(present), nullptr},
    {PS_ITEM_CONDITION, "vdnHeFltTolPowerSupplyCondition", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(condition), nullptr},
    {PS_ITEM_STATUS, "vdnHeFltTolPowerSupplyStatus", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(status), nullptr},
    {PS_ITEM_MAIN_VOLTAGE, "vdnHeFltTolPowerSupplyMainVoltage", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(main_voltage),
     nullptr},
    {PS_ITEM_CAPACITY_USED, "vdnHeFltTolPowerSupplyCapacityUsed", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(capacity_used),
     nullptr},
    {PS_ITEM_CAPACITY_MAX, "vdnHeFltTolPowerSupplyCapacityMaximum", ITEM_SIGNED, ACCESS_RD, 4,
     PS_AT(capacity_max), nullptr},
    {PS_ITEM_REDUNDANT, "vdnHeFltTolPowerSupplyRedundant", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(redundant), nullptr},
    {PS_ITEM_MODEL, "vdnHeFltTolPowerSupplyModel", ITEM_STRING, ACCESS_RD, PS_MODEL_SIZE, PS_AT(model), nullptr},
    {PS_ITEM_SERIAL, "vdnHeFltTolPowerSupplySerialNumber", ITEM_STRING, ACCESS_RD, PS_SERIAL_SIZE, PS_AT(serial),
     nullptr},
    {PS_ITEM_AUTO_REV, "vdnHeFltTolPowerSupplyAutoRev", ITEM_RAW, ACCESS_RD, PS_AUTO_REV_SIZE, PS_AT(auto_rev),
     nullptr},
    {PS_ITEM_HOT_PLUG, "vdnHeFltTolPowerSupplyHotPlug", ITEM_SIGNED, ACCESS_RD, 4, PS_AT(hot_plug), nullptr},
    {PS_ITEM_FIRMWARE, "vdnHeFltTolPowerSupplyFirmwareRev", ITEM_STRING, ACCESS_RD, PS_FIRMWARE_SIZE,
     PS_AT(firmware), nullptr},
    {PS_ITEM_SPARE_PART, "vdnHeFltTolPowerSupplySparePartNum", ITEM_STRING, ACCESS_RD, PS_SPARE_SIZE,
     PS_AT(spare_part), nullptr},
};
#undef PS_AT

// The temporary object of traps 6048, 6049 and 6050: the bay's identity
// and the server's system id, 200 bytes.
#pragma pack(push, 1)
struct ps_trap_record {
    int32_t chassis;
    int32_t bay;
    int32_t status;
    char model[PS_MODEL_SIZE];
    char serial[PS_SERIAL_SIZE];
    uint8_t auto_rev[PS_AUTO_REV_SIZE];
    char firmware[PS_FIRMWARE_SIZE];
    char spare_part[PS_SPARE_SIZE];
    char server_id[SINFO_SERVER_ID_SIZE];
    // Fills the record up to 200 bytes: server_id starts at 188 and takes 9, which ends at 197.
    uint8_t unused197[3];
};
#pragma pack(pop)
// The structure is packed, so a changed size constant in power_supply.h would silently move every
// later field. These checks stop the build instead.
static_assert(sizeof(ps_trap_record) == 200 && offsetof(ps_trap_record, model) == 12 &&
              offsetof(ps_trap_record, auto_rev) == 78 && offsetof(ps_trap_record, spare_part) == 107 &&
              offsetof(ps_trap_record, server_id) == 188);

#define TRAP_AT(field) static_cast<uint32_t>(offsetof(ps_trap_record, field))
constexpr agent_item PS_TRAP_ITEMS[] = {
    {0, "vdnHeFltTolPowerSupplyChassis", ITEM_SIGNED, ACCESS_RD, 4, TRAP_AT(chassis), nullptr},
    {1, "vdnHeFltTolPowerSupplyBay", ITEM_SIGNED, ACCESS_RD, 4, TRAP_AT(bay), nullptr},
    {2, "vdnHeFltTolPowerSupplyStatus", ITEM_SIGNED, ACCESS_RD, 4, TRAP_AT(status), nullptr},
    {3, "vdnHeFltTolPowerSupplyModel", ITEM_STRING, ACCESS_RD, PS_MODEL_SIZE, TRAP_AT(model), nullptr},
    {4, "vdnHeFltTolPowerSupplySerialNumber", ITEM_STRING, ACCESS_RD, PS_SERIAL_SIZE, TRAP_AT(serial), nullptr},
    {5, "vdnHeFltTolPowerSupplyAutoRev", ITEM_RAW, ACCESS_RD, PS_AUTO_REV_SIZE, TRAP_AT(auto_rev), nullptr},
    {6, "vdnHeFltTolPowerSupplyFirmwareRev", ITEM_STRING, ACCESS_RD, PS_FIRMWARE_SIZE, TRAP_AT(firmware), nullptr},
    {7, "vdnHeFltTolPowerSupplySparePartNum", ITEM_STRING, ACCESS_RD, PS_SPARE_SIZE, TRAP_AT(spare_part),
     nullptr},
    {8, "vdnSiServerSystemId", ITEM_STRING, ACCESS_RD, SINFO_SERVER_ID_SIZE, TRAP_AT(server_id), nullptr},
};
#undef TRAP_AT
// Condition traps carry the whole temporary object, so this lists every id of PS_TRAP_ITEMS. An
// item added there is sent only when its id is added here too.
constexpr int32_t PS_TRAP_ALL_ITEMS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// The standard equipment agent's layout of stdeq/sinfo, which these traps
// read: the id lies wholly inside its data area.
static_assert(SINFO_SERVER_ID_OFFSET + SINFO_SERVER_ID_SIZE <= SINFO_DATA_SIZE);

// The condition traps: their temporary object's kind and text.
struct condition_trap {
    int32_t condition;
    int32_t trap;
    const char *kind;
    const char *text;
};
// COND_OTHER has no row, so a bay that becomes absent raises no condition trap. The ok row reports
// a recovery, and also a supply put into a bay that was empty, whose last condition was other.
constexpr condition_trap CONDITION_TRAPS[] = {
    {COND_OK, PS_OK_TRAP, "trap_6048", "The power supply status is ok.\n"},
    {COND_DEGRADED, PS_DEGRADED_TRAP, "trap_6049", "The power supply  has degraded.\n"},
    {COND_FAILED, PS_FAILED_TRAP, "trap_6050", "The power supply has failed.\n"},
};

struct bay_state {
    int32_t present = PS_YES;
    int32_t condition = COND_OK;
};

// What the next poll compares against. bays is indexed by bay number less one and covers only the
// bays that raise traps; redundancy is the table's byte from the last complete poll.
struct ps_group {
    bool first_poll = true;
    uint8_t redundancy = 0;
    bay_state bays[PS_TRAP_BAYS];
};
ps_group g_ps;

// Every trap here goes through this pointer. A replacement sender must take what it needs before
// it returns, since send_condition_trap frees its object straight after the call.
power_trap_sender g_send = send_trap;

// At most the reply field's bytes, and at most the record field less one.
template <size_t To, size_t From>
void copy_text(char (&to)[To], const char (&from)[From])
{
    // The reply text may fill its field without a terminator, so the scan is bounded by both
    // arrays. With a 33-byte target at most 32 characters are copied, and the terminator is then
    // added at index n.
    const size_t n = strnlen(from, From < To - 1 ? From : To - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The server's system id from stdeq/sinfo beside the agent's directory:
// false when the file cannot be read, is not that object or is too short
// to hold the id.
bool read_server_id(char (&id)[SINFO_SERVER_ID_SIZE])
{
    const std::string &dir = agent_obj_dir();
    // The last component of the directory is replaced: "/x/health" gives "/x/stdeq/sinfo", while a
    // bare "health" has no slash and gives "./stdeq/sinfo".
    const size_t slash = dir.rfind('/');
    const std::string path = (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/stdeq/sinfo";
    obj_rec *sinfo = read_obj_file(path.c_str());
    if (sinfo == nullptr)
        return false;
    // The name check rejects a file holding some other object. The size check needs at least 1393
    // + 9 = 1402 data bytes, so the read below stays inside the data area.
    const bool fits = std::strncmp(sinfo->name, "stdeq/sinfo", sizeof sinfo->name) == 0 &&
                      sinfo->data_size >= SINFO_SERVER_ID_OFFSET + SINFO_SERVER_ID_SIZE;
    if (fits) {
        const char *text = reinterpret_cast<const char *>(obj_data(sinfo)) + SINFO_SERVER_ID_OFFSET;
        // Reads at most 8 characters, which leaves room for the terminator in the 9-byte id even
        // when the stored text has none.
        const size_t n = strnlen(text, SINFO_SERVER_ID_SIZE - 1);
        std::memcpy(id, text, n);
        id[n] = '\0';
    }
    // The object read from the file belongs to this function, so it is released whether or not the
    // id was found; the id has been copied out by now.
    free_obj(sinfo);
    return fits;
}

// Trap 6048, 6049 or 6050 for a bay, on its temporary object.
void send_condition_trap(const condition_trap &t, const ps_record &bay)
{
    // The object lives only for this call: it is created, filled, written, sent and freed here, so
    // each exit after this point has to free it.
    obj_rec *obj = agent_obj_create_unlisted(agent_obj_name(t.kind, bay.chassis, bay.bay), sizeof(ps_trap_record),
                                             PS_TRAP_ITEMS);
    if (obj == nullptr) {
        agentlog_fprintf(stderr, "Error in creating trap %d\n", t.trap);
        return;
    }
    // Zeroed first, so the unused tail and the bytes after the server id's terminator go out as
    // zeros.
    ps_trap_record record{};
    record.chassis = bay.chassis;
    record.bay = bay.bay;
    record.status = bay.status;
    std::memcpy(record.model, bay.model, sizeof record.model);
    std::memcpy(record.serial, bay.serial, sizeof record.serial);
    std::memcpy(record.auto_rev, bay.auto_rev, sizeof record.auto_rev);
    std::memcpy(record.firmware, bay.firmware, sizeof record.firmware);
    std::memcpy(record.spare_part, bay.spare_part, sizeof record.spare_part);
    // The id is fetched before anything is copied into the object or written, so a failure leaves
    // no half-filled trap object behind and sends nothing.
    if (!read_server_id(record.server_id)) {
        free_obj(obj);
        agentlog_fprintf(stderr, "Error in trap %d - could not read sinfo\n", t.trap);
        return;
    }
    std::memcpy(obj_data(obj), &record, sizeof record);
    agent_obj_write(obj);
    g_send(obj, PS_TRAP_ALL_ITEMS, static_cast<int32_t>(std::size(PS_TRAP_ALL_ITEMS)), t.text, t.trap);
    free_obj(obj);
}

// The bay's traps against what the last poll saw.
void bay_traps(obj_rec *obj, const ps_record &bay, bay_state &last)
{
    // A trap is sent on the change only, and last is updated straight after it, so a supply that
    // stays out is reported once. These traps use the bay's own published object, which must
    // already hold the new record.
    if (bay.present != last.present) {
        static constexpr int32_t items[] = {PS_ITEM_CHASSIS, PS_ITEM_BAY};
        if (bay.present == PS_YES)
            g_send(obj, items, 2, "The power supply was inserted.\n", PS_INSERTED_TRAP);
        else if (bay.present == PS_NO)
            g_send(obj, items, 2, "The power supply was removed.\n", PS_REMOVED_TRAP);
        last.present = bay.present;
    }
    // The new condition is stored even when no row matches. A bay going from ok to other and back
    // to ok therefore sends nothing on the first step and the ok trap on the second.
    if (bay.condition != last.condition) {
        for (const condition_trap &t : CONDITION_TRAPS)
            if (t.condition == bay.condition)
                send_condition_trap(t, bay);
        last.condition = bay.condition;
    }
}

}  // namespace

int read_power_supply(ps_record &record, uint8_t index, uint8_t redundancy)
{
    // Both requests are made before the record is touched, so a failure of either leaves the
    // caller's record as it was. A later failure leaves it partly filled, and the caller must drop
    // it.
    cdt_ps_present present{};
    cdt_ps_status status{};
    if (cdt_read(CDT_PS_PRESENT, index, &present, sizeof present) == -1 ||
        cdt_read(CDT_PS_STATUS, index, &status, sizeof status) == -1)
        return -1;
    record = ps_record{};
    record.chassis = PS_CHASSIS;
    record.bay = index + 1;
    record.status = 1;
    record.present = present.present != 0 ? PS_YES : PS_NO;
    // An empty bay is complete here: no flags or hot-plug request is made, its texts stay empty
    // and its numbers stay 0.
    if (record.present == PS_NO) {
        record.condition = COND_OTHER;
        record.redundant = PS_NOT_REPORTED;
        record.hot_plug = PS_NOT_REPORTED;
        return 0;
    }

    const auto *bytes = reinterpret_cast<const uint8_t *>(&status);
    // The shift by 2 keeps firmware codes apart from 1, which the record uses when there is
    // nothing to report: code 0 is published as 2. The code is stored only for a condition worse
    // than ok or a fault.
    const int32_t status_code = status.status_code + 2;
    record.condition = severity_to_condition(status.severity);
    if (record.condition > COND_OK)
        record.status = status_code;
    // The reply counts in thousandths and the division drops the remainder: 229900 is published as
    // 229.
    record.main_voltage = static_cast<int32_t>(status.main_voltage / 1000);
    record.capacity_used = static_cast<int32_t>(status.capacity_used / 1000);
    record.capacity_max = static_cast<int32_t>(status.capacity_max / 1000);
    // A first value from the table, the same for every bay. The bay's own flag replaces it below
    // when the flags reply is valid.
    record.redundant = redundancy != 0 ? PS_YES : PS_NO;
    copy_text(record.model, status.model);
    copy_text(record.serial, status.serial);
    std::memcpy(record.auto_rev, status.auto_rev, sizeof record.auto_rev);
    // A version of 0.0 means none was reported and leaves the text empty; major 2 and minor 5 give
    // "2.5".
    const unsigned major = bytes[CDT_PS_FIRMWARE_MAJOR];
    if (major != 0 || status.firmware_minor != 0)
        std::snprintf(record.firmware, sizeof record.firmware, "%u.%u", major, unsigned{status.firmware_minor});

    cdt_ps_flags flags{};
    if (cdt_read(CDT_PS_FLAGS, index, &flags, sizeof flags) == -1)
        return -1;
    // A valid flags reply overrides the presence and redundancy found so far. Without one, the
    // values from the earlier replies stand.
    if (flags.valid != 0) {
        const bool in_bay = (flags.flags & CDT_PS_FLAG_PRESENT) != 0;
        const bool fault = (flags.flags & CDT_PS_FLAG_FAULT) != 0;
        const bool redundant = (flags.flags & CDT_PS_FLAG_REDUNDANT) != 0;
        record.present = in_bay ? PS_YES : PS_NO;
        record.redundant = redundant ? PS_YES : PS_NO;
        if (in_bay) {
            // A fault counts as degraded while the supply is redundant and as failed when it is
            // not. The result may only raise the condition: a severity that already gave failed
            // (4) is not lowered by a redundant fault (3).
            const int32_t c = !fault ? COND_OK : redundant ? COND_DEGRADED : COND_FAILED;
            if (c > record.condition)
                record.condition = c;
            if (fault || record.condition > COND_OK)
                record.status = status_code;
        } else {
            // These flags can contradict the presence request. The bay then ends as absent with
            // condition other, although the texts and measurements read above stay in the record.
            record.condition = COND_OTHER;
        }
    }

    cdt_ps_hot_plug hot_plug{};
    if (cdt_read(CDT_PS_HOT_PLUG, index, &hot_plug, sizeof hot_plug) == -1)
        return -1;
    record.hot_plug = (hot_plug.flags & CDT_PS_HOT_PLUGGABLE) != 0 ? PS_YES : PS_NO;
    return 0;
}

// Reads the table, then reads, publishes and checks each bay in turn, and last compares the
// table's redundancy. Any early return leaves first_poll and the stored redundancy as they are, so
// the end of the function marks a complete poll.
int poll_power_supplies()
{
    ps_group &g = g_ps;
    cdt_ps_table table{};
    if (cdt_read(CDT_POWER_SUPPLY_TABLE, 0, &table, sizeof table) == -1 || table.supported == 0)
        return 0;
    // Taking the present redundancy as the starting value means a server that starts without
    // redundancy sends no loss trap.
    if (g.first_poll) {
        for (bay_state &bay : g.bays)
            bay = bay_state{};
        g.redundancy = table.redundancy;
    }

    obj_rec *last = nullptr;
    for (int i = 0; i < table.count; ++i) {
        ps_record record;
        // A failed request ends the poll before this bay's object is touched, so it keeps its
        // previous values. Bays already handled stay published.
        if (read_power_supply(record, static_cast<uint8_t>(i), table.redundancy) == -1)
            return 0;
        // Found by name, made when missing: a bay that a failed request
        // kept from an earlier poll, or one that appeared since, is
        // published from now on.
        const std::string name = agent_obj_name(PS_KIND, PS_CHASSIS, i + 1);
        obj_rec *obj = agent_obj_find(name);
        if (obj == nullptr)
            obj = agent_obj_create(name, sizeof(ps_record), PS_ITEMS);
        if (obj == nullptr)
            return -1;
        // The object must hold the new record before bay_traps runs, because the inserted and
        // removed traps take their items from it.
        std::memcpy(obj_data(obj), &record, sizeof record);
        agent_obj_write(obj);
        last = obj;
        if (i < PS_TRAP_BAYS) {
            bay_state &state = g.bays[i];
            // The first poll accepts whatever is in the bays, so no insertion or removal is
            // reported at start. The condition starts from ok instead, so a supply found degraded
            // or failed is reported at once.
            if (g.first_poll) {
                state.present = record.present;
                state.condition = COND_OK;
            }
            bay_traps(obj, record, state);
        }
    }

    // Only a change from nonzero to 0 is a loss: 1 to 0 sends the trap, 0 to 1 is merely stored.
    // The trap concerns the chassis, so it borrows the last bay's object for its chassis item; an
    // empty table sends it with no object and no items.
    if (table.redundancy != g.redundancy && table.redundancy == 0) {
        static constexpr int32_t items[] = {PS_ITEM_CHASSIS};
        g_send(last, last != nullptr ? items : nullptr, last != nullptr ? 1 : 0,
               "The power supply has lost redundancy.\n", PS_LOST_REDUNDANCY_TRAP);
    }
    g.redundancy = table.redundancy;
    g.first_poll = false;
    return 0;
}

void power_supplies_reset_for_tests()
{
    // Resets the comparison state only. Published objects and a replaced trap sender stay in
    // place.
    g_ps = ps_group{};
}

void power_set_trap_sender(power_trap_sender sender)
{
    g_send = sender != nullptr ? sender : send_trap;
}

power_trap_sender power_trap()
{
    return g_send;
}
