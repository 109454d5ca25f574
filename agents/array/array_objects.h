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

// Functional test percentage: control word, page A and page B values.
int functional_test(uint16_t control, uint16_t a, uint16_t b);
