// ROM calls and NVRAM variables through the health driver's crom node, the
// processor table and the cmca threshold query, and the small ROM-call and
// NVRAM wrappers of the hardware library.
//
// Descriptors are handles of the platform seam. Buffers named by a register
// block's pointer slots lie in low memory; the routines here copy the
// caller's buffers in and out, so callers pass ordinary memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/crom.h>

// --- NVRAM layer -----------------------------------------------------------

// Opens crom read-write into the layer's descriptor: up to 6 attempts, 5 s
// apart. 0 / -1. The descriptor stays open for the life of the process.
int ev_open();
// Reads the variable name into buffer (*length bytes offered); *length
// becomes the length the ROM returned. 0, or -1 when the device cannot be
// opened, the request fails, the ROM sets carry (*length still updated) or
// answers a length beyond the buffer (*length 0).
int ev_read(const char *name, void *buffer, uint32_t *length);
// Writes *length bytes of buffer as the value of name; *length is not
// changed. 0 / -1.
int ev_write(const char *name, const void *buffer, uint32_t *length);
// The layer's descriptor, -1 while closed (tests close it with
// ev_close_for_tests to start again).
int ev_descriptor();
void ev_close_for_tests();

// --- ROM calls ---------------------------------------------------------------

// Devices open with the hardware library's open_file (6 attempts, 5 s apart,
// "ERROR: Failed to open /dev/vdnhealth/crom.\n" when it gives up).

// One ROM call: opens crom read-write, issues CROM_INT15_CALL with the
// block, closes. 0 when the driver answered (the caller reads carry, AH and
// the registers), -1 when the device did not open or the request failed
// (errno kept).
int rom_call(rom_regs *regs);
// CROM_INT15_CALL on an open descriptor: the request's result.
int rom_call_on(int fd, rom_regs *regs);
// Points a register at a low-memory buffer of length bytes.
void rom_set_buffer(rom_reg_slot &slot, void *low_buffer, uint32_t length);

// The EISA calls below fail at once on a machine that the hardware
// library's EISA check finds not to be EISA; the ISA system id on one that it
// finds to be EISA.

// ROM call 0xD880 for one slot on an open crom descriptor; regs holds the
// answer (AH status, AL, BX, CX, DH, DL, DI, SI). 0, or -1 when not EISA
// or the request failed (logged).
int read_slot_config(int fd, int slot, rom_regs *regs);
// ROM call 0xD881: the 320-byte function record of slot and function into
// buffer; *ah = the ROM's status (0 ok). 0 when the ROM answered, -1 when
// not EISA, the device did not open or the request failed.
int read_function_config(int slot, int function, uint8_t *buffer, uint8_t *ah);
// ROM call 0xD8A0: the system serial number as text (at most 16 characters)
// into out (cap bytes, NUL-terminated). A count byte of 0 or below gives ""
// and 0; -1 when the ROM does not offer it, the call fails or the count is
// beyond the buffer. Messages as the hardware library gives them.
int read_system_serial(char *out, size_t cap);
// ROM call 0xE800 (only when not EISA): BX and CX. 0 / -1.
int read_isa_system_id(uint16_t *bx, uint16_t *cx);

// --- NVRAM wrappers ----------------------------------------------------------

// VXHCIM bit 0 of byte 0 set for form factor 7, cleared otherwise: reads 2
// bytes (a failed read leaves them zero), writes 2 bytes back; the write's
// result.
int write_form_factor(int value);
// VXHCPF (failed-processor bitmap) and VXHCSM (system settings) with the
// length the caller offers: as ev_read.
int read_vxhcpf(void *buffer, uint32_t *length);
int read_vxhcsm(void *buffer, uint32_t *length);

// --- Processor table and threshold reporting ----------------------------------

// The buffer offered to CROM_GET_CPU_TABLE.
constexpr uint32_t PROCESSOR_TABLE_BUFFER = 65536;
struct processor_table_answer {
    uint32_t size;   // bytes the driver returned
    uint32_t count;  // (size mod 320) / 14
};
// Asks crom for the processor table (opened read-only with the open rule).
// 0 with the answer; -1 when the device does not open, the request fails or
// the returned size lies beyond the buffer (logged once).
int read_processor_table(processor_table_answer *answer);

// cmca's rule: threshold reporting is available when the low four bits of
// both status bytes are non-zero.
bool cmca_threshold_available(const uint8_t status[2]);
// The threshold state of a processor: opens cmca read-only; when it opens,
// request 3 up to 101 times, 3 s apart, until it succeeds. 2 when it
// succeeded and reporting is available, else 1.
int cmca_threshold_state();
