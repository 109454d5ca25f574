// The power supplies: one object per bay, health/ps.0.<bay>, from the cdt
// data tables, with traps when a supply is inserted or removed (6033,
// 6034), when the supplies lose redundancy (6032) and when a bay's
// condition becomes ok, degraded or failed (6048, 6049, 6050, which carry
// the server's system id from the standard equipment agent's stdeq/sinfo);
// and their summary health/ftps (slot 4 of the roll-up, trap 6028), from the
// same tables or from ccsm request 36. The poll operations are
// poll_power_supplies and poll_ftps (health_groups.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj.h"

inline constexpr int32_t PS_LOST_REDUNDANCY_TRAP = 6032;
inline constexpr int32_t PS_INSERTED_TRAP = 6033;
inline constexpr int32_t PS_REMOVED_TRAP = 6034;
inline constexpr int32_t PS_OK_TRAP = 6048;
inline constexpr int32_t PS_DEGRADED_TRAP = 6049;
inline constexpr int32_t PS_FAILED_TRAP = 6050;
inline constexpr int32_t FTPS_DEGRADED_TRAP = 6028;

// Values of the bay items present, redundant and hot plug.
enum ps_yes_no : int32_t {
    PS_NOT_REPORTED = 1,
    PS_NO = 2,
    PS_YES = 3,
};

// A bay as health/ps.0.<bay> holds it: the object's data area, 220 bytes.
inline constexpr size_t PS_MODEL_SIZE = 33;
inline constexpr size_t PS_SERIAL_SIZE = 33;
inline constexpr size_t PS_AUTO_REV_SIZE = 4;
inline constexpr size_t PS_FIRMWARE_SIZE = 25;
inline constexpr size_t PS_SPARE_SIZE = 81;
#pragma pack(push, 1)
struct ps_record {
    int32_t chassis;         // always 0
    int32_t bay;             // 1-based
    int32_t present;         // ps_yes_no (3 or 2)
    int32_t condition;       // 1 other, 2 ok, 3 degraded, 4 failed
    int32_t status;          // 1, or the firmware's status code + 2
    int32_t main_voltage;    // volts
    int32_t capacity_used;
    int32_t capacity_max;
    int32_t redundant;       // ps_yes_no
    char model[PS_MODEL_SIZE];
    char serial[PS_SERIAL_SIZE];
    uint8_t auto_rev[PS_AUTO_REV_SIZE];
    uint8_t unused106[2];
    int32_t hot_plug;        // ps_yes_no
    char firmware[PS_FIRMWARE_SIZE];  // "major.minor", or empty
    char spare_part[PS_SPARE_SIZE];   // always empty
    uint8_t unused218[2];
};
#pragma pack(pop)
static_assert(sizeof(ps_record) == 220);
static_assert(offsetof(ps_record, redundant) == 32 && offsetof(ps_record, model) == 36 &&
              offsetof(ps_record, serial) == 69 && offsetof(ps_record, auto_rev) == 102 &&
              offsetof(ps_record, hot_plug) == 108 && offsetof(ps_record, firmware) == 112 &&
              offsetof(ps_record, spare_part) == 137);

// Reads bay `index` (0-based) into record: commands 158 and 156, then, for
// a present supply, 162 and 159; redundancy is the table's redundancy byte.
// 0, or -1 when a request failed (the record is then incomplete).
int read_power_supply(ps_record &record, uint8_t index, uint8_t redundancy);

// Where the standard equipment agent keeps the server's system id: the
// object stdeq/sinfo, text of at most 8 characters at this data offset.
inline constexpr uint32_t SINFO_SERVER_ID_OFFSET = 1393;
inline constexpr uint32_t SINFO_SERVER_ID_SIZE = 9;

// Tests: both groups back to their state at process start, and the trap
// sender (send_trap unless replaced; null restores it).
using power_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                  int32_t trap);
void power_supplies_reset_for_tests();
void ftps_reset_for_tests();
void power_set_trap_sender(power_trap_sender sender);
// The sender the groups use now.
power_trap_sender power_trap();
