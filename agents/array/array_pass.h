// ArrayPassthrough: one array controller command to the controller being
// worked on, in the request form of its driver.
#pragma once

#include <cstdint>

// Driver types.
constexpr int ARRAY_DRIVER_XRA = 0;    // vdnarray, /dev/xra/c<n>d0
constexpr int ARRAY_DRIVER_VRQIF = 1;  // vrqif, /dev/vrqif/c<n>d0

// The driver type ArrayPassthrough uses (the current controller's).
void array_set_driver_type(int type);
int array_driver_type();

// Sends command with the buffer (data sent and reply received, length
// bytes) to the controller open on descriptor. vdnarray: the request's
// result, the buffer untouched on failure. vrqif: the result rules of each
// command; an unknown command is not sent (-1). Callers treat a negative
// result as failure; ID_LDRIVE on vrqif gives 99 for an empty reply.
int ArrayPassthrough(int descriptor, uint8_t command, void *buffer, uint32_t length, uint8_t unit, uint32_t block);

// The vrqif form of a command: CDB byte 0, the direction of request byte 9,
// whether CDB byte 1 carries the unit and bytes 2 to 5 the block. False for
// a command the agents do not send on vrqif.
struct vrqif_form {
    uint8_t opcode;
    uint8_t direction;
    bool unit_in_cdb;
    bool block_in_cdb;
};
bool vrqif_form_of(uint8_t command, vrqif_form *form);
