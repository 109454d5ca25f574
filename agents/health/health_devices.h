// The health driver's nodes as the agent uses them: opened once at start-up,
// the start-up values read from them, the data-table probe, and closed at
// exit. Every node goes through the platform seam.
#pragma once

#include <cstdint>

// Opens crom read-only (6 attempts, 5 s apart; "ERROR: Failed to open
// /dev/vdnhealth/crom.\n" and -1 when all fail), then ccsm, cecc, casr,
// cevt and cdt read-only, once each ("WARNING: Cannot open ..." for each
// that does not open, which keeps -1). 0 / -1.
int open_health_devices();
// Closes every node that is open and marks it closed.
void close_health_devices();

// Reads the start-up values into g_driver_vars: the configuration block,
// the status word (a failure logs the "#####" line and prints it on
// standard output), flag 54, csm_present, evt_present (when cevt is open)
// and the three table probes (temperature, redundant fans, power supplies).
// Failures are logged, never fatal.
void get_driver_variables();

// A request on a node's descriptor; -1 with EBADF when the node is not
// open, else the driver's answer.
int health_request(int fd, unsigned long request, void *arg);

// One data-table read: cdt request 69 for a command, an instance and the
// command's two parameters, with a reply area of reply_length bytes in low
// memory (the driver writes only there), copied into reply (reply_length
// bytes) when the request succeeds. The request's result: -1 when cdt is
// not open, low memory is short or the driver fails, and then reply is left
// as it was.
int cdt_read(uint16_t command, uint8_t instance, void *reply, uint32_t reply_length, uint8_t param1 = 0,
             uint8_t param2 = 0);

// Whether the firmware has the data table of a command: cdt request 69 for
// the command, instance 0, reply_length bytes of reply in low memory. 0 when
// cdt is open, the request succeeds and the reply's "supported" byte is not
// 0; else -1.
int health_probe(uint16_t command, uint32_t reply_length);

// The entries of a data table: the header of a table command (151, 251,
// 351) read with reply_length bytes; its count byte when the request
// succeeds and the table is supported, else -1.
int cdt_table_count(uint16_t command, uint32_t reply_length);
