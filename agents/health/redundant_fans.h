// The redundant fans: one object health/redundantfan.1.<n> per fan of the
// firmware's fan table (cdt command 351), each fan read with commands 353
// and 356 (older firmware: 352). The redundancy groups that newer firmware
// reports decide each fan's condition and its partner (the next member of
// its group, in a ring); traps 6035 to 6039 tell of fans 1 to 20 that
// degrade, fail, lose redundancy, are inserted or removed. The group does
// not report into the roll-up; the thermal group reads its files back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "obj.h"

inline constexpr int32_t FAN_DEGRADED_TRAP = 6035;
inline constexpr int32_t FAN_FAILED_TRAP = 6036;
inline constexpr int32_t FAN_LOST_REDUNDANCY_TRAP = 6037;
inline constexpr int32_t FAN_INSERTED_TRAP = 6038;
inline constexpr int32_t FAN_REMOVED_TRAP = 6039;

// Fans whose changes raise traps: 1 to this.
inline constexpr size_t FAN_TRAP_FANS = 20;

// Values of the present, redundant and hot-plug items (and of type and
// speed, whose 2 and 3 are the firmware's two kinds).
enum fan_answer : int32_t {
    FAN_NOT_REPORTED = 1,
    FAN_NO = 2,
    FAN_YES = 3,
};

// A fan as its object holds it (the items in id order, 4 bytes each).
struct fan_record {
    int32_t chassis = 1;
    int32_t index = 0;       // fan number, 1-based
    int32_t locale = 1;      // location code + 3; 1 not reported
    int32_t present = FAN_NOT_REPORTED;
    int32_t type = FAN_NOT_REPORTED;
    int32_t speed = FAN_NOT_REPORTED;
    int32_t redundant = FAN_NOT_REPORTED;
    int32_t partner = 0;     // 1-based fan number, 0 none
    int32_t condition = 1;   // health_condition_value
    int32_t hot_plug = FAN_NOT_REPORTED;
};
static_assert(sizeof(fan_record) == 40);

// What newer firmware says of a fan's redundancy group (command 356); kept
// for the life of the process, one per fan of the table. lost is worked
// out by each group pass, on the group's first member.
struct fan_group {
    uint8_t number = 0;   // 0-31
    bool member = false;
    uint8_t needed = 0;   // working members the group needs, 0-31
    bool fault = false;
    bool lost = false;
};

// How a fan was read.
enum class fan_read {
    failed = -1,   // a request failed; the record is partly filled
    older = 0,     // command 352: condition and partner from the firmware
    newer = 1,     // commands 353 and 356: the group pass sets them
};

// Reads fan index (0-based) into record and, with newer firmware whose 356
// reply is valid, into group.
fan_read read_redundant_fan(fan_record &record, fan_group &group, uint8_t index);

// The group pass over the fans of one poll (records[k] with groups[k]):
// present non-members are ok, or failed with their fault flag; the members
// of each group name each other as partners in a ring in index order, a
// faulty member is degraded while another member works and failed
// otherwise, and a group with fewer working members than its first
// member's needed count is marked lost on that first member.
void fan_group_pass(std::span<fan_record> records, std::span<fan_group> groups);

// Eleventh in the poll, while the redundant-fan probe succeeded at start-up.
// 0, or -1 when a fan object cannot be made.
int poll_redundant_fans();

// Tests: the group back to its state at process start, and the trap sender
// (send_trap unless replaced; null restores it).
using fan_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                int32_t trap);
void redundant_fans_reset_for_tests();
void redundant_fans_set_trap_sender(fan_trap_sender sender);
