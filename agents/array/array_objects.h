// The drive array agent's controller, performance, accelerator, storage box,
// physical drive and threshold objects, and the decoders they use.
#pragma once

#include <cstdint>
#include <string>

#include "arrayd.h"

// Puts the object steps of this module into array_steps().
void array_install_object_steps();

// Controller decoders.
int controller_model(uint32_t key, char hw_rev);
int controller_standard_interface(uint32_t key, uint16_t interface_code);
int access_module_status(int model, uint8_t byte116, uint8_t byte117);
int daughter_board_type(int model, uint8_t byte113);
int redundancy_type(int mode);
int redundancy_error_value(int error, int type);
const char *board_status_text(int status);

// Accelerator decoders over a RET_POSTED_WRITE_STAT reply.
struct accel_status { int value; const char *text; };
accel_status accelerator_status(const uint8_t *reply);
struct battery_status { int value; const char *text; };
battery_status accelerator_battery(const uint8_t *reply);
int accelerator_error(const uint8_t *reply);
uint32_t accelerator_scaled(const uint8_t *reply, uint32_t offset);
int accelerator_condition(int status, int battery, int bad_data);

// Storage box decoders over a SENSE_BUS_PARM reply.
struct box_values {
    int fan, temperature, side_panel, power_supply;
    int backplane, bays, placement, duplex, condition;
    const char *fan_text;
};
box_values box_decode(const uint8_t *reply);

// Logical drive decoders: the status byte's value and text, the fault
// tolerance code, the percent rebuilt (-1 for a size of 0, 0 with more
// blocks left than the size), a performance rate (count x 10 / samples, 0
// without samples) and the condition by status value.
struct ld_status { int value; const char *text; };
ld_status ld_status_of(uint8_t byte);
int ld_fault_tolerance(uint16_t code);
int32_t ld_percent_rebuilt(uint32_t blocks_left, uint32_t size);
uint32_t ld_perf_rate(uint32_t count, uint32_t samples);
int ld_condition_of(int status, bool member_failed, bool member_violated);
// The spare ids and member ids of a logical drive (drive numbers: bus x 16 +
// target with the extended map, plus 1 when plus_one); their count.
size_t list_spare_ids(bool extended, int fault_tolerance, const uint32_t slot_spares[ARRAY_MAX_BUSES],
                      const uint16_t ld_spares[ARRAY_MAX_BUSES], bool plus_one, uint8_t out[ARRAY_MAX_DRIVES]);
size_t list_member_ids(bool extended, const sense_config_reply &cfg, const uint32_t slot_spares[ARRAY_MAX_BUSES],
                       bool plus_one, uint8_t out[ARRAY_MAX_DRIVES]);
// The spares the spare loop visits for one logical drive, with the last
// spare id its object listed: all of them while none was listed, else only
// the one of that id, whose status is recorded first.
struct spare_choice { unsigned drive; int id; bool record; };
size_t choose_spares(bool extended, int stage, const uint32_t slot_spares[ARRAY_MAX_BUSES],
                     const uint16_t ld_spares[ARRAY_MAX_BUSES], int32_t last_id, bool plus_one,
                     spare_choice out[ARRAY_MAX_DRIVES]);
// The spare status table (129 rows, never pruned; a further row is dropped).
int record_spare_status(int slot, int logical_drive, int spare, int status);
int GetSpareStatus(int slot, int logical_drive, int spare);
// 5 building, 6 active, 4 inactive, by the rows of the slot's spare.
int spare_state(int slot, int spare);
size_t spare_status_rows();
void spare_status_reset();

// The SET hook of vdnDaPhyDrvBlinkTime.
int blink_time_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);
// Sets BlinkTime 0 in a drive's object whose blink-clear mark asks for it;
// true when it did.
bool array_blink_clear(obj_rec *obj, int owner, unsigned drive);

// Functional test percentage: control word, page A and page B values.
int functional_test(uint16_t control, uint16_t a, uint16_t b);
