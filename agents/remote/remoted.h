// vsxremoted, the remote management board agent: its objects in the
// registry sub-directory "vtqm" (MIB group 9), the poll steps and the
// decoders of the board's words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

#include "obj.h"

inline constexpr char VTQM_SUBDIR[] = "vtqm";
inline constexpr char VTQM_DEVICE[] = "/dev/vdnhealth/vtqd";
inline constexpr int32_t VTQM_MIB_GROUP = 9;

// Set from the first status of a class yqp board whose model byte names
// model 4.
extern int model4_board;

// Start-up objects: vtqm/misc (1 done, 0 failed) and vtqm/common.1 and .2
// (1 done, 0 failed).
int do_misc();
int do_common();
// The controller condition into vdnRb2MibCondition; values outside 1..4
// are ignored (0).
int set_condition(int condition);
// The set hook of vdnRb2OsCommonPollFreq.
int misc_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

// Poll steps: 1 done, 2 the board gave an error reply, 0 failed.
int do_ctlr();
int do_comm();
int do_yqpcomm();
// One status read of the board class: TQM_OK, TQM_ERROR_REPLY or
// TQM_FAILED; st holds the reply only with TQM_OK.
struct tqm_status;
int read_status(tqm_status &st);
// Sends a set-status request with the low half of the flags given and no
// board time, from a status read afresh: TQM_OK, TQM_ERROR_REPLY (which the
// callers count as done) or TQM_FAILED.
int set_zbk_sts(uint16_t flags_low);
// The set hook of the controller's writable items.
int ctlr_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

// The board's event log: vtqm/entries and vtqm/event.N. do_event gives 1,
// 0 when the refresh failed, -1 when the entries object cannot be made.
int do_event();
int entries_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

// The network interface of class yqp boards: vtqm/niccfg.2 and
// vtqm/nicstat.2 (1 done, 2 error reply, 0 failed).
int do_niccfg();
int do_nicstat();
// The NIC condition last read (0 while none was), and the one the
// controller condition last took in (99 from the first do_niccfg until it
// takes one).
extern int32_t nic_condition;
extern int32_t nic_condition_taken;

// The SNMP pass-through process, forked at the end of the start-up: its pid
// in the agent (0 when none runs). pass_through_main never returns.
extern pid_t pass_through_pid;
[[noreturn]] void pass_through_main(pid_t agent);

// Decoders.
struct serial_settings {
    int32_t baud_rate;
    int32_t parity;
    int32_t data_bits;
    int32_t stop_bits;
};
// The serial word of a port: baud rate from bits 4-15 (x 300), parity from
// bits 2-3 (none 2, odd 3, even 4, 0xC 1), data bits and stop bits from
// bits 1 and 0.
serial_settings decode_serial_word(uint16_t word);
// The pager word: baud rate from bits 4-11 only, parity 3 or 4 for bits
// 2-3 of 4 or 8, else 2.
serial_settings decode_pager_word(uint32_t word);
// The pager settings when paging is off: 0, 1, 1, 1.
serial_settings pager_reset();
// The ROM revision word (major high byte, minor low byte) as the item's
// text: "M.0m" below minor 10, else "M.m", cut to fit size bytes with the
// NUL (size at least 1).
std::string rom_revision_text(uint16_t revision, size_t size);
// BatteryStatus of a battery word: bit 14 disconnected (4), else bit 15
// failed (3), else ok (2).
uint32_t battery_status(uint16_t word);
// The controller condition of InterfaceStatus, BatteryStatus, the
// self-test errors and the NIC condition (0 while none was read): 4 failed,
// 3 degraded, 2 ok, 0 when none of them fits.
int board_condition(uint32_t interface_status, uint32_t battery, uint32_t self_test_errors, int32_t nic);
// A text field of a reply: up to its NUL, at most field bytes and at most
// item_size - 1 characters.
std::string reply_text(const char *field, size_t field_len, size_t item_size);
