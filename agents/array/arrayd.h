// The drive array agent's state: the controller nodes, the controller being
// worked on, the pair table, the stage bytes, the drive maps and the replies
// the object steps read, and the pass over all controllers.
#pragma once

#include <sys/array_cmd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "obj.h"

constexpr int ARRAY_DEVICES = 64;
constexpr int ARRAY_NODES_PER_DRIVER = 32;
constexpr int ARRAY_SLOTS = 14;            // per-slot tables: slots 0 to 13
constexpr int ARRAY_CONDITION_SLOTS = 15;  // the controller condition table
constexpr int ARRAY_PAIR_ROWS = 7;
constexpr int ARRAY_STAGES = 10;
constexpr int ARRAY_BOX_BUSES = 4;
constexpr int ARRAY_LD_ENTRIES = 35;       // per slot; 32 used

struct array_device {
    char name[80];
    int descriptor;   // -1 for a free entry
    int driver_type;
    uint8_t slot;
    int used;
};

// The controller being worked on.
struct array_controller {
    int descriptor = -1;
    int driver_type = 0;
    std::string name;
    int slot = 0;
    uint32_t board_key = 0;
    id_ctlr_reply identify{};
    bool bus_aware = false;
    bool perf_capable = false;
    uint32_t logical_drive_map = 0;
    int redundancy_mode = -1;
    int redundancy_error = -1;
    unsigned bus_count = 0;
    unsigned drives_per_bus = 0;
    unsigned drive_count = 0;
    uint8_t low_byte() const { return static_cast<uint8_t>(board_key); }
};

// Stage bytes by family.
enum : int {
    STAGE_PHYS = 0,
    STAGE_LOG = 1,
    STAGE_SPARE = 2,
    STAGE_ERRLOG = 3,
    STAGE_CTLR = 4,
    STAGE_ACCEL = 7,
    STAGE_THRESH = 8,
    STAGE_BOX = 9,
};

// The per-drive data, allocated when a present drive is first met and kept.
struct array_drive_data {
    id_pdrive_reply identity{};
    phys_stat_page page_a{};
    phys_stat_page page_b{};
    mp_thresh_reply thresholds{};
    mp_cntl_reply controls{};
    uint8_t trap_state[2] = {1, 2};
    uint8_t record[28] = {};       // byte 12 condition; uint32 at 16 monitoring value
    int32_t threshold_state[5] = {1, 1, 1, 1, 1};
};
constexpr size_t DRIVE_RECORD_CONDITION = 12;
constexpr size_t DRIVE_RECORD_MONITORING = 16;
constexpr uint32_t MONITORING_NONE = 1, MONITORING_NO = 2, MONITORING_YES = 3;

// Per-slot state kept for the process.
struct array_slot_state {
    std::unique_ptr<char[]> serial;        // 80 bytes once allocated
    std::unique_ptr<char[]> board_serial;
    bool perf_read_reported = false;
    bool monitoring = false;               // performance monitoring started
    bool accel_unavailable = false;
    bool threshold_skip = false;
    bool buffer_missing = false;
    bool reset_drives = false;             // per-drive tables to be reset
    uint8_t previous_box_state[ARRAY_BOX_BUSES] = {};
    uint8_t box_condition[ARRAY_BOX_BUSES] = {};
    // Previous values of the box traps per bus, and each bus's box text of
    // this pass (character 3: 'I' internal, 'E' external).
    uint8_t previous_fan[ARRAY_BOX_BUSES] = {2, 2, 2, 2};
    uint8_t previous_temperature[ARRAY_BOX_BUSES] = {2, 2, 2, 2};
    uint8_t previous_panel[ARRAY_BOX_BUSES] = {2, 2, 2, 2};
    uint8_t previous_power[ARRAY_BOX_BUSES] = {2, 2, 2, 2};
    char box_text[ARRAY_BOX_BUSES][40] = {};
    // Previous values of the controller and accelerator traps.
    uint8_t previous_board_status = 2;
    uint8_t previous_role = 0;
    uint8_t previous_accel_status = 3;
    uint8_t previous_bad_data = 2;
    uint8_t previous_battery = 2;
    uint8_t accel_condition = 0;
    std::unique_ptr<array_drive_data> drive[ARRAY_MAX_DRIVES];
    bool drive_seen[ARRAY_MAX_DRIVES] = {};
    uint32_t spare_map[ARRAY_MAX_BUSES] = {};                 // legacy: word 0
    uint32_t ld_spare_map[ARRAY_MAX_LOGICAL_DRIVES] = {};
    uint16_t bus_ld_spare_map[ARRAY_MAX_BUSES][ARRAY_MAX_LOGICAL_DRIVES] = {};
    uint32_t stripe_kb[ARRAY_LD_ENTRIES] = {};
    uint32_t config_blocks[ARRAY_LD_ENTRIES] = {};
    uint32_t id_blocks[ARRAY_LD_ENTRIES] = {};
    // The logical drive tables: previous status (the reference of trap
    // 3008), condition, percent rebuilt, the last spare id listed, the
    // member ids, and the spare map of the logical drive being rebuilt.
    uint8_t ld_previous_status[ARRAY_MAX_LOGICAL_DRIVES] = {};
    uint8_t ld_condition[ARRAY_MAX_LOGICAL_DRIVES] = {};
    int32_t ld_percent[ARRAY_LD_ENTRIES] = {};
    int32_t ld_last_spare[ARRAY_MAX_LOGICAL_DRIVES] = {};
    uint8_t ld_member_count[ARRAY_MAX_LOGICAL_DRIVES] = {};
    uint8_t ld_members[ARRAY_MAX_LOGICAL_DRIVES][ARRAY_MAX_DRIVES] = {};
    int64_t rebuild_spare_map = -1;
    // The spare tables: previous spare status per drive (the reference of
    // trap 3017) and the slot's spare condition.
    uint8_t previous_spare_status[ARRAY_MAX_DRIVES] = {};
    uint8_t spare_condition = 0;
};

// The drive whose lights blink: its controller's descriptor (-1 for none),
// its drive index and its object; the blink buffer; and per owner slot and
// drive index the mark that the object must be written with BlinkTime 0
// (1), or was (2).
struct array_blink_state {
    int descriptor = -1;
    int driver_type = 0;
    unsigned drive = 0;
    char name[OBJ_NAME_MAX] = {};
    blink_buffer buffer{};
    uint8_t clear_mark[ARRAY_SLOTS][ARRAY_MAX_DRIVES] = {};
};

// Everything the pass keeps.
struct array_state {
    array_device devices[ARRAY_DEVICES];
    int device_count = 0;
    array_controller current;
    uint8_t pairs[ARRAY_PAIR_ROWS][8] = {};
    int pair_count = 0;
    uint8_t stage[ARRAY_STAGES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t pass = 1;
    int sequential_slot = 0;
    array_slot_state slots[ARRAY_SLOTS];
    uint8_t slot_condition[ARRAY_CONDITION_SLOTS] = {};
    // Drive maps of the current controller: legacy in word 0, extended per bus.
    uint32_t configured_map[ARRAY_MAX_BUSES] = {};
    uint32_t failed_map[ARRAY_MAX_BUSES] = {};
    // Replies of the current controller.
    red_cntl_reply redundancy{};
    sense_config_reply config[ARRAY_MAX_LOGICAL_DRIVES]{};
    ldrive_stat_reply ldrive_status{};
    uint8_t posted_write[RET_POSTED_WRITE_STAT_LEN] = {};
    bus_parm_reply bus_parm[ARRAY_MAX_BUSES]{};
    thresh_viol_reply threshold_violations{};
    uint8_t perf[PERF_LEN] = {};
    bool blink_countdown = false;   // set at the start of every pass
    array_blink_state blink;
    uint32_t poll_divisor = 8;      // a pass on every poll_divisor-th tick
};

array_state &array();
// Back to the state at start (tests).
void array_reset_state();

// Board tables by board key (the board id with its halves exchanged).
uint32_t board_key_of(uint32_t board_id);
bool board_bus_aware(uint32_t key);
bool board_perf_capable(uint32_t key);
bool board_reads_serials(uint32_t key);

// Drive maps and pairs of the current controller.
int drive_present(unsigned drive);
int extended_map();
unsigned drive_bus(unsigned drive);
int is_standby(int slot);
int partner_slot(int slot);
int pair_row_of(int slot);
int owner_slot(int slot);
// The pair update of an identified controller: reply bytes a and b name the
// pair, active its role; returns the controller's slot afterwards.
int pair_update(int slot, uint8_t a, uint8_t b, bool active);

// Identification of the current controller: 0, -1 on failure, 1 when its
// slot lies outside the per-slot tables (the controller is left out).
int identify_controller();
// One pass over all controllers: 0, -1 when a controller cannot be identified.
int do_xra();

// The countdown of a blinking drive on the controller being worked on, at
// most once per pass (the per-drive reading calls it).
void array_blink_countdown();

// The text after "Release = " of the release probe, empty without one.
std::string &release_text();

// The object steps of the pass (stage byte as argument); 0 or -1. They stay
// empty until their objects are built.
struct array_object_steps {
    int (*physical_drives)(int stage);
    int (*thresholds)(int stage);
    int (*logical_drives)(int stage);
    int (*spares)(int stage);
    int (*storage_box)(int stage, int bus_number, const bus_parm_reply &reply);
    int (*controller)(int stage);
    int (*accelerator)(int stage);
    int (*controller_performance)(int stage);
};
array_object_steps &array_steps();

// The agent-wide object xra/misc; 0, -1 when it can neither be made nor found.
int do_misc();
// The directories of the agent's objects and storage box objects.
std::string &xra_dir();
std::string &stsys_dir();
