// The redundant-fan group: health/redundantfan.1.<n>, the group pass and
// traps 6035 to 6039 (see redundant_fans.h).
#include "redundant_fans.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <sys/cdt.h>
#include <sys/cdt_fan.h>

#include "agent.h"
#include "agent_obj.h"
#include "eventlog.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"

namespace {

constexpr char FAN_KIND[] = "redundantfan";
constexpr int32_t FAN_CHASSIS = 1;
constexpr int32_t LOCATION_OFFSET = 3;   // the items' location = firmware code + 3
// A fan whose group number is 255 is never matched by the pass, so its record keeps the condition
// and partner it was read with.
constexpr int GROUP_NUMBER_LIMIT = 254;  // group numbers the pass looks at: 0 to this

// The ids must stay consecutive from 0: publish uses the position in FAN_FIELDS as the item id.
enum : uint16_t {
    ITEM_CHASSIS = 0,
    ITEM_INDEX = 1,
    ITEM_LOCALE = 2,
    ITEM_PRESENT = 3,
    ITEM_TYPE = 4,
    ITEM_SPEED = 5,
    ITEM_REDUNDANT = 6,
    ITEM_PARTNER = 7,
    ITEM_CONDITION = 8,
    ITEM_HOT_PLUG = 9,
};

constexpr uint32_t FAN_DATA_SIZE = sizeof(fan_record);
// The offsets are written out by hand as four times the item id, one 32-bit value after another. A
// new item has to follow the same step and stay within FAN_DATA_SIZE.
constexpr agent_item FAN_ITEMS[] = {
    {ITEM_CHASSIS, "vdnHeFltTolFanChassis", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_INDEX, "vdnHeFltTolFanIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {ITEM_LOCALE, "vdnHeFltTolFanLocale", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {ITEM_PRESENT, "vdnHeFltTolFanPresent", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {ITEM_TYPE, "vdnHeFltTolFanType", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {ITEM_SPEED, "vdnHeFltTolFanSpeed", ITEM_SIGNED, ACCESS_RD, 4, 20, nullptr},
    {ITEM_REDUNDANT, "vdnHeFltTolFanRedundant", ITEM_SIGNED, ACCESS_RD, 4, 24, nullptr},
    {ITEM_PARTNER, "vdnHeFltTolFanRedundantPartner", ITEM_SIGNED, ACCESS_RD, 4, 28, nullptr},
    {ITEM_CONDITION, "vdnHeFltTolFanCondition", ITEM_SIGNED, ACCESS_RD, 4, 32, nullptr},
    {ITEM_HOT_PLUG, "vdnHeFltTolFanHotPlug", ITEM_SIGNED, ACCESS_RD, 4, 36, nullptr},
};
// The record's fields in item id order.
constexpr int32_t fan_record::*FAN_FIELDS[] = {
    &fan_record::chassis,   &fan_record::index,     &fan_record::locale,  &fan_record::present,
    &fan_record::type,      &fan_record::speed,     &fan_record::redundant, &fan_record::partner,
    &fan_record::condition, &fan_record::hot_plug,
};
// Compares the lengths only. The order of the two tables must be kept by hand, since a swapped
// pair would publish values under the wrong items.
static_assert(std::size(FAN_FIELDS) == std::size(FAN_ITEMS));

constexpr char DEGRADED_TEXT[] = "The redundant fan has degraded.\n";
constexpr char FAILED_TEXT[] = "The redundant fan has failed.\n";
constexpr char LOST_TEXT[] = "The redundant fan has lost redundancy.\n";
constexpr char INSERTED_TEXT[] = "The redundant fan was inserted.\n";
constexpr char REMOVED_TEXT[] = "The redundant fan was removed.\n";

// What a trap of fans 1 to 20 was last told.
struct fan_trap_state {
    int32_t present = FAN_YES;
    int32_t condition = COND_OK;
    bool lost = false;
    obj_rec *obj = nullptr;
};

// Lives across polls. group_info is never cleared by a poll, so one fan answering the newer
// commands switches the whole group to the group pass for good. The groups entries also persist,
// which is why the pass clears lost itself.
struct group_state {
    bool first_poll = true;
    bool group_info = false;                 // a fan was read with the newer commands
    std::vector<fan_group> groups;           // one per fan of the table
    std::array<fan_trap_state, FAN_TRAP_FANS> traps{};
};

group_state g;
fan_trap_sender g_send = send_trap;

uint32_t get32(const uint8_t *p)
{
    // Assembles the bytes lowest first, whatever the host's byte order: 04 03 02 01 gives
    // 0x01020304. The top byte is widened to unsigned before its shift, so a value of 0x80 or more
    // does not reach the sign bit of an int.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int32_t yes_no(bool yes) { return yes ? FAN_YES : FAN_NO; }

// The fan's object, made when it is not there yet (a fan the table did not
// list before, or one whose first poll ended early). Null when it cannot be
// made.
obj_rec *fan_object(size_t i)
{
    const std::string name = agent_obj_name(FAN_KIND, FAN_CHASSIS, static_cast<int>(i + 1));
    obj_rec *obj = agent_obj_find(name);
    if (obj == nullptr)
        obj = agent_obj_create(name, FAN_DATA_SIZE, FAN_ITEMS);
    if (obj == nullptr)
        agentlog_fprintf(stderr, "redundant fans: cannot create the object %s\n", name.c_str());
    return obj;
}

void publish(obj_rec *obj, const fan_record &record, size_t i)
{
    // Sets the values item by item through the member pointers, then writes the object once. With
    // group data the poll calls this twice per fan, before and after the group pass.
    for (size_t id = 0; id < std::size(FAN_FIELDS); ++id)
        agent_set_int(obj, static_cast<uint16_t>(id), record.*FAN_FIELDS[id]);
    // Remembers the object for the traps, for the first twenty fans only; the bound keeps the
    // index inside the array.
    if (i < FAN_TRAP_FANS)
        g.traps[i].obj = obj;
    agent_obj_write(obj);
}

void send(obj_rec *obj, std::initializer_list<int32_t> items, const char *text, int32_t trap)
{
    // The item list exists only until this call ends, so a sender must not keep the pointer.
    g_send(obj, std::data(items), static_cast<int32_t>(items.size()), text, trap);
}

// The traps of one of fans 1 to 20 (records holds the whole poll, for the
// partner rule).
void fan_traps(size_t i, const std::vector<fan_record> &records)
{
    // The caller guarantees that i is below both the trap limit and the record count, and that the
    // fan's object is set.
    fan_trap_state &t = g.traps[i];
    const fan_record &r = records[i];
    if (r.present != t.present) {
        if (r.present == FAN_YES)
            send(t.obj, {ITEM_CHASSIS, ITEM_INDEX}, INSERTED_TEXT, FAN_INSERTED_TRAP);
        else if (r.present == FAN_NO)
            send(t.obj, {ITEM_CHASSIS, ITEM_INDEX}, REMOVED_TEXT, FAN_REMOVED_TRAP);
        t.present = r.present;
    }
    // A return to ok sends nothing but is still stored; otherwise a second failure would look
    // unchanged and go unreported.
    if (r.condition != t.condition) {
        if (r.condition == COND_FAILED)
            send(t.obj, {ITEM_CHASSIS, ITEM_INDEX}, FAILED_TEXT, FAN_FAILED_TRAP);
        else if (r.condition == COND_DEGRADED)
            send(t.obj, {ITEM_CHASSIS, ITEM_INDEX}, DEGRADED_TEXT, FAN_DEGRADED_TRAP);
        t.condition = r.condition;
    }

    bool lost = false;
    // The pass marks a loss on the first member of a group only, so a group sends one trap, not
    // one per fan. The member test keeps out a mark left from an earlier poll.
    if (g.group_info) {
        lost = g.groups[i].member && g.groups[i].lost;
    } else {
        // Older firmware: redundancy is lost when this fan is out or not
        // ok while its partner is in.
        const int32_t p = r.partner;
        // Partner numbers count from 1, so partner 2 is records[1]. With no partner, or one beyond
        // the table, the rule cannot be applied and the stored loss state stays as it was.
        if (p < 1 || static_cast<size_t>(p) > records.size())
            return;
        lost = (r.present == FAN_NO || r.condition > COND_OK) && records[static_cast<size_t>(p - 1)].present == FAN_YES;
    }
    // Sends on the step from not lost to lost. A run of no, yes, yes, no, yes gives two traps.
    if (lost && !t.lost)
        send(t.obj, {ITEM_CHASSIS}, LOST_TEXT, FAN_LOST_REDUNDANCY_TRAP);
    t.lost = lost;
}

}  // namespace

// Tries the newer commands first and falls back to the older one when their reply is not marked
// valid. The result tells the poll which kind of data it has; after failed, record and group may
// be partly filled or unchanged.
fan_read read_redundant_fan(fan_record &record, fan_group &group, uint8_t index)
{
    uint8_t info[CDT_FAN_INFO_LEN] = {};
    if (cdt_read(CDT_FAN_INFO, index, info, sizeof info) == -1)
        return fan_read::failed;
    if (info[FAN_INFO_VALID] != 0) {
        record = fan_record{};
        record.index = index + 1;
        // Type and speed have validity bytes of their own. When one is 0, the field keeps its
        // default from fan_record.
        if (info[FAN_INFO_TYPE_VALID] != 0)
            record.type = info[FAN_INFO_TYPE] == 1 ? FAN_NO : FAN_YES;
        if (info[FAN_INFO_SPEED_VALID] != 0)
            record.speed = info[FAN_INFO_SPEED] == 2 ? FAN_YES : FAN_NO;
        record.hot_plug = yes_no((info[FAN_INFO_FLAGS] & FAN_HOT_PLUG) != 0);

        uint8_t status[CDT_FAN_STATUS_LEN] = {};
        if (cdt_read(CDT_FAN_STATUS, index, status, sizeof status) == -1)
            return fan_read::failed;
        // An invalid status still counts as newer: presence and location keep their defaults and
        // the group entry is left untouched. The condition is not set on this path at all; that is
        // the work of fan_group_pass.
        if (status[FAN_STATUS_VALID] != 0) {
            const uint8_t flags = status[FAN_STATUS_FLAGS];
            record.locale = (status[FAN_STATUS_LOCATION] & FAN_LOCATION_MASK) + LOCATION_OFFSET;
            record.present = yes_no((flags & FAN_PRESENT) != 0);
            record.redundant = yes_no((flags & FAN_REDUNDANT) != 0);
            // One 32-bit word packs the group number, the member bit and the number of working
            // fans the group needs; each is shifted down and masked.
            const uint32_t word = get32(status + FAN_STATUS_GROUP);
            group.number = static_cast<uint8_t>((word >> FAN_GROUP_NUMBER_SHIFT) & FAN_GROUP_FIELD_MASK);
            group.member = (word & FAN_GROUP_MEMBER) != 0;
            group.needed = static_cast<uint8_t>((word >> FAN_GROUP_NEEDED_SHIFT) & FAN_GROUP_FIELD_MASK);
            group.fault = (flags & FAN_FAULT) != 0;
        }
        return fan_read::newer;
    }

    uint8_t old[CDT_FAN_OLD_LEN] = {};
    if (cdt_read(CDT_FAN_OLD, index, old, sizeof old) == -1)
        return fan_read::failed;
    record = fan_record{};
    record.index = index + 1;
    const bool present = old[FAN_OLD_PRESENT] != 0;
    record.present = yes_no(present);
    // The marker for no location becomes 1. Any other code is shifted by 3, so 0 becomes 3 and
    // cannot be confused with that 1.
    record.locale = old[FAN_OLD_LOCATION] == FAN_OLD_NO_LOCATION ? 1 : old[FAN_OLD_LOCATION] + LOCATION_OFFSET;
    record.partner = old[FAN_OLD_PARTNER];
    // For a fan that is out, type, speed, redundancy and condition keep their defaults; only
    // presence, location and partner are taken from the reply.
    if (present) {
        record.type = old[FAN_OLD_TYPE] == 1 ? FAN_NO : FAN_YES;
        record.speed = old[FAN_OLD_SPEED] == 2 ? FAN_YES : FAN_NO;
        record.redundant = yes_no(old[FAN_OLD_REDUNDANT] != 0);
        record.condition = severity_to_condition(old[FAN_OLD_SEVERITY]);
    }
    return fan_read::older;
}

void fan_group_pass(std::span<fan_record> records, std::span<fan_group> groups)
{
    // Records and groups are paired by index, so only the part both spans cover is processed.
    const size_t n = std::min(records.size(), groups.size());
    size_t remaining = n;
    // Fans outside any group are judged by their own fault bit, and an absent one keeps the
    // condition it has. Taking them off remaining lets the loop below stop once each member has
    // been placed.
    for (size_t k = 0; k < n; ++k) {
        if (groups[k].member)
            continue;
        if (records[k].present == FAN_YES)
            records[k].condition = groups[k].fault ? COND_FAILED : COND_OK;
        --remaining;
    }
    for (int number = 0; remaining > 0 && number <= GROUP_NUMBER_LIMIT; ++number) {
        constexpr size_t none = SIZE_MAX;
        size_t first = none, previous = none, faulty = none;
        int working = 0;
        for (size_t k = 0; k < n; ++k) {
            fan_group &group = groups[k];
            if (!group.member || group.number != number)
                continue;
            group.lost = false;
            // Links the members into a ring of 1-based numbers. For fans 1, 3 and 5, fan 1 first
            // points to itself, then to 3, fan 3 to 5, and fan 5 back to 1. A sole member stays
            // its own partner.
            if (first == none)
                first = k;
            else
                records[previous].partner = static_cast<int32_t>(k + 1);
            records[k].partner = static_cast<int32_t>(first + 1);
            previous = k;
            if (records[k].present == FAN_YES) {
                // A faulty member starts as degraded, on the assumption that others still work;
                // that is settled after the scan. faulty ends as the last such fan.
                if (group.fault) {
                    records[k].condition = COND_DEGRADED;
                    faulty = k;
                } else {
                    records[k].condition = COND_OK;
                    ++working;
                }
            }
            --remaining;
        }
        if (first == none)
            continue;
        // With no working member left, the last faulty fan becomes failed and the other faulty
        // ones stay degraded. Of two faulty fans 1 and 2, fan 2 is the failed one.
        if (faulty != none && working == 0)
            records[faulty].condition = COND_FAILED;
        // A group that needs 2 and has 1 working has lost redundancy. The mark goes on the first
        // member, where fan_traps finds it once.
        if (working < groups[first].needed)
            groups[first].lost = true;
    }
}

// Reads and publishes each fan, runs the group pass if there is group data, then sends the traps.
// Traps come last because the pass may still change conditions and partners, and the partner rule
// needs the records of all fans.
int poll_redundant_fans()
{
    uint8_t header[CDT_FAN_TABLE_LEN] = {};
    if (cdt_read(CDT_FAN_TABLE, 0, header, sizeof header) == -1 ||
        header[offsetof(cdt_table_header, supported)] == 0)
        return 0;
    // The count is one byte, so i stays below 255 and the cast to uint8_t in the loop loses
    // nothing.
    const size_t count = header[offsetof(cdt_table_header, count)];

    std::vector<fan_record> records(count);
    std::vector<obj_rec *> objects(count, nullptr);
    // The group records follow the table: fans beyond the twentieth take
    // part in the group pass as well.
    g.groups.resize(count);
    if (g.first_poll)
        g.traps.fill(fan_trap_state{});

    for (size_t i = 0; i < count; ++i) {
        const fan_read how = read_redundant_fan(records[i], g.groups[i], static_cast<uint8_t>(i));
        if (how == fan_read::failed)
            return 0;   // what was read stays written; no group pass, no traps
        if (how == fan_read::newer)
            g.group_info = true;
        objects[i] = fan_object(i);
        if (objects[i] == nullptr)
            return -1;
        publish(objects[i], records[i], i);
    }

    // The first publish lacked what only the whole table can tell: the members' partners and the
    // conditions. The objects are therefore written again.
    if (g.group_info) {
        fan_group_pass(records, g.groups);
        for (size_t i = 0; i < count; ++i)
            publish(objects[i], records[i], i);
    }

    const size_t trapped = std::min(count, FAN_TRAP_FANS);
    // The first complete poll takes presence and condition as they are, so it reports no
    // insertion, removal or failure. Loss starts from the fan's redundant value: a fan that is not
    // redundant is taken as already lost, while one listed as redundant can still raise the trap
    // on this poll.
    if (g.first_poll)
        for (size_t i = 0; i < trapped; ++i) {
            g.traps[i].present = records[i].present;
            g.traps[i].condition = records[i].condition;
            g.traps[i].lost = records[i].redundant != FAN_YES;
        }
    for (size_t i = 0; i < trapped; ++i)
        if (g.traps[i].obj != nullptr)
            fan_traps(i, records);

    // Reached only by a complete poll. After an early return the next poll clears the trap states
    // and takes its starting values afresh.
    g.first_poll = false;
    return 0;
}

void redundant_fans_reset_for_tests()
{
    // Drops the remembered object pointers and group data but deletes no objects; the next poll
    // finds those again by name.
    g = group_state{};
    g_send = send_trap;
}

void redundant_fans_set_trap_sender(fan_trap_sender sender)
{
    g_send = sender != nullptr ? sender : send_trap;
}
