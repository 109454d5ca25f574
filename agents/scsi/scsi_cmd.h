// The SCSI commands the SCSI agent sends through the pass-through request
// on the node open at the time (scsi_fd): identity, serial number,
// capacity, pre-failure monitoring, and the log pages of tapes.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/scsi_ioctl.h>

// The descriptor of the node the next command goes to (platform handle).
extern int scsi_fd;
// The one block every command uses.
extern scsi_passthru_block scsi_block;

// Sends cdb (its length from the opcode) asking for outlen reply bytes; the
// request's result (0 success).
int scsi_send(const uint8_t *cdb, size_t cdb_len, uint32_t outlen);

struct scsi_identity {
    char vendor[9];
    char product[17];
    char rev[5];
    char name[24];  // vendor page name, not terminated
};
// Standard INQUIRY (and the vendor page of a tape); out's texts are cut at
// their first blank. The request result.
int do_inquiry(scsi_identity &out);
// The unit serial number page: 16 characters and a NUL. 0 or -1.
int read_serial(char serial[17]);
// READ CAPACITY(10): size in megabytes. 0 or -1.
int read_capacity(int32_t &size_mb);
// Megabytes of last_lba x block_length bytes, at most INT32_MAX.
int32_t capacity_mb(uint32_t last_lba, uint32_t block_length);
// MODE SENSE page 1C: 3 when byte 2 bit 3 is clear, else 2.
void read_prefail(int32_t &value);
// LOG SENSE page 3E parameter 1: condition, cleaning tape replacement and
// cleaning required. 0, or -1 with the outputs unchanged.
int read_tape_condition(int32_t &condition, int32_t &clean_repl, int32_t &clean_req);
// LOG SENSE pages 02 and 03: rewrites, rereads, total errors, total
// uncorrectable, total bytes (callers start them at -1).
struct tape_counters {
    int32_t rewrites = -1, rereads = -1, total_errors = -1, total_uncorrectable = -1, total_bytes = -1;
};
void read_tape_counters(tape_counters &c);

// A log page of received bytes: the parameter whose code's low byte is code.
// Its value position, or -1 with length 0; nothing past received is read.
int log_param_find(const uint8_t *page, size_t received, uint8_t code, size_t &length);
// Its value: 1-4 bytes big-endian, 8 bytes the upper half, other lengths 0;
// -1 when missing.
int32_t log_param_value(const uint8_t *page, size_t received, uint8_t code);
// a + b unless either is -1 (then a).
int32_t counter_add(int32_t a, int32_t b);
// Tape condition bits of page 3E parameter 1's first value byte.
void tape_condition_bits(uint8_t v, int32_t &condition, int32_t &clean_repl, int32_t &clean_req);
