// The shared memory segment "seheshm" through which the standard equipment
// agent and the health agent exchange the processor table, the processors'
// error marks and the list of PCI bus numbers. 179 bytes, no lock: each byte
// has one writer at a time, and the marks pass through cpu_marks_wanted.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int SEHESHM_PROJECT_ID = 249;
inline constexpr size_t SEHESHM_SIZE = 179;
inline constexpr int SEHESHM_MAX_CPUS = 16;
inline constexpr int SEHESHM_MAX_BUSES = 32;

#pragma pack(push, 1)
struct seheshm_area {
    uint8_t attach_count;           // standard equipment agent attachments
    uint8_t bus_count;              // entries used in bus
    uint8_t ready;                  // 1 once the whole inventory was collected
    uint8_t bus[SEHESHM_MAX_BUSES]; // distinct PCI bus numbers, ascending
    uint8_t cpu_count;              // processor entries used (at most 16)
    uint8_t cpu_marks_wanted;       // 1: marks asked for; 0: the health agent wrote them
    uint8_t cpu_unit[SEHESHM_MAX_CPUS];
    uint8_t cpu_slot[SEHESHM_MAX_CPUS];
    uint8_t cpu_socket[SEHESHM_MAX_CPUS];
    uint8_t cpu_status[SEHESHM_MAX_CPUS];
    uint8_t cpu_last_status[SEHESHM_MAX_CPUS];
    uint8_t cpu_last_marked[SEHESHM_MAX_CPUS];
    uint8_t cpu_mib_status[SEHESHM_MAX_CPUS];
    uint8_t cpu_marked[SEHESHM_MAX_CPUS];   // written by the health agent
    uint8_t sys_info_valid;         // 0 while the next three fields are written
    uint8_t not_eisa[4];            // int32: -1 not EISA, else 0
    uint8_t sys_board_id_result[4]; // int32: 0 when the board id was read
    uint8_t sys_board_id[5];
};
#pragma pack(pop)
static_assert(sizeof(seheshm_area) == SEHESHM_SIZE);
static_assert(offsetof(seheshm_area, bus_count) == 1);
static_assert(offsetof(seheshm_area, ready) == 2);
static_assert(offsetof(seheshm_area, bus) == 3);
static_assert(offsetof(seheshm_area, cpu_count) == 35);
static_assert(offsetof(seheshm_area, cpu_marks_wanted) == 36);
static_assert(offsetof(seheshm_area, cpu_unit) == 37);
static_assert(offsetof(seheshm_area, cpu_slot) == 53);
static_assert(offsetof(seheshm_area, cpu_socket) == 69);
static_assert(offsetof(seheshm_area, cpu_status) == 85);
static_assert(offsetof(seheshm_area, cpu_last_status) == 101);
static_assert(offsetof(seheshm_area, cpu_last_marked) == 117);
static_assert(offsetof(seheshm_area, cpu_mib_status) == 133);
static_assert(offsetof(seheshm_area, cpu_marked) == 149);
static_assert(offsetof(seheshm_area, sys_info_valid) == 165);
static_assert(offsetof(seheshm_area, not_eisa) == 166);
static_assert(offsetof(seheshm_area, sys_board_id_result) == 170);
static_assert(offsetof(seheshm_area, sys_board_id) == 174);

// The segment's key: ftok("/opt/varden/server", 249); -1 when the path is
// missing.
int seheshm_key();
// Tests use a key of their own (ftok of a temporary file) instead; -1 goes
// back to the agent's key.
void seheshm_set_key_for_tests(int key);

// --- the standard equipment agent's side ---------------------------------
// Creates the segment or attaches to the one left by an earlier run, and
// initialises it (up to 5 tries). 0, or -1 with the start-up message logged.
int seheshm_create(int32_t not_eisa, int32_t board_id_result, const uint8_t board_id[5]);
// The attached segment, null when not attached.
seheshm_area *seheshm();
// Registers a processor (unit, slot, socket, status); a processor beyond
// the 16 entries is left out (logged once).
void seheshm_register_cpu(int unit, int slot, int socket, int status);
// Inserts a PCI bus number in ascending order without duplicates; a bus
// number above 255 or a 33rd bus is left out (logged once).
void seheshm_add_bus(int bus);
void seheshm_set_ready();
// Decrements attach_count, detaches, and removes the segment when the
// count dropped to 0 or below.
void seheshm_remove();

// --- the health agent's side (attaches for each use) ----------------------
// The first bus number above n: 255 when the segment is missing or not
// ready, 254 when no bus lies above n.
int seheshm_bus_above(int n);
// Writes the marks from (board, module) pairs of a log when cpu_marks_wanted
// is 1: clears every mark, marks the matching processors, then clears the
// flag. 1 when written, 0 when the flag was 0, -1 when the segment is missing.
int seheshm_write_marks(const uint8_t (*board_module)[2], size_t count);
