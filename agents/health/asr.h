// Automatic server recovery: the hardware timer that restarts a hung server
// (casr node), its settings in the ROM's NVRAM variables, and the outside
// daemon vdnasrd that keeps the timer alive. Published as health/asr from
// the first poll on, reported in slot 2 of the roll-up; the settings change
// by SET through asr_set_action; trap 6025 at the first poll when the ROM
// counts a restart by the timer.
//
// The settings (status, reset, reboot, limit, count, pager, comm port, baud
// rate, dial-in, dial-out, network access) and the casr information block
// are read once, at the first poll; afterwards only a SET changes them. The
// three texts (pager number, pager message, dial-out number) are read again
// on every poll while ASR is available.
#pragma once

#include <cstddef>
#include <cstdint>

#include "obj.h"

inline constexpr int32_t ASR_RECOVERED_TRAP = 6025;
inline constexpr char ASR_RECOVERED_TEXT[] =
    "An 'ASR Recover Complete' trap signifies that the system has\nbeen shutdown by the ASR feature and has "
    "just become operational\nagain.\n";

// vdnHeAsrStatus.
enum asr_status : int32_t {
    ASR_OTHER = 1,
    ASR_NOT_AVAILABLE = 2,
    ASR_DISABLED = 3,
    ASR_ENABLED = 4,
};

// The daemon's check and its start. The start runs in the background with
// its streams on /dev/null: a daemon that does not detach cannot hold the
// agent (and the SET that enables ASR) waiting for its output.
inline constexpr char ASR_DAEMON_CHECK[] = "/bin/ps -u root | /bin/grep vdnasrd";
inline constexpr char ASR_DAEMON_NAME[] = "vdnasrd";
inline constexpr char ASR_DAEMON_START[] = "/usr/bin/varden/asr/vdnasrd </dev/null >/dev/null 2>&1 &";
// How often the switch looks for the daemon (and starts it) before it gives up.
inline constexpr int ASR_DAEMON_CHECKS = 3;

// A number as the ROM keeps it in NVRAM (decimal text of length bytes):
// the value of the leading digits when the first character is a digit,
// else -1. Digits beyond INT32_MAX saturate there.
int32_t asr_nvram_number(const char *text, size_t length);

// The condition of health/asr from the status and the cached reset, reboot
// count and limit: 1 while the timer's status is unknown or not available;
// else by reset: 1 other, 2 (off) and 4 (reset) ok, 3 (restart) degraded
// while the count is below the limit and failed once it reaches it.
int32_t asr_condition(int32_t status, int32_t reset, int32_t count, int32_t limit);

// The timer's status now: 2 when casr is absent or its status word cannot be
// read, 1 for the word -1, 3 for 0; else 4 when ccsm flag 54 is set, or by
// the state word (1 enabled: 4; any other: 3; unreadable: 2).
int32_t asr_status_query();

// Turns the timer off (3) or on (4): on, while ccsm flag 54 is 0, first
// makes sure the daemon runs (up to three checks, a start after each that
// does not find it); then "VXHSTS" and casr request 3 or 4. 0 / -1.
int asr_switch(int32_t value);

// The group's poll: creates health/asr at the first poll (reading the
// settings and the information block, sending trap 6025 when the reboot
// count is above 0), refreshes it, reports slot 2 by the latch and writes
// the object when its bytes changed. 0, or -1 when the object cannot be
// created or found.
int poll_asr();

// SET hook of the read-write items of health/asr; prints
// "Entering set_action \n" on standard output on every call. The check
// (op 1) tests the item's preconditions and the value; the commit (op 2)
// tests them again, then writes NVRAM and changes the settings. 0 / -1.
int asr_set_action(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

// Back to the state before the first poll (tests).
void asr_reset();
