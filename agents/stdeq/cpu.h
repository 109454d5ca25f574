// Processor, coprocessor, cache and micro-patch objects (stdeq/cpu.N,
// stdeq/fpu.N.M, stdeq/cache.N.L, stdeq/cpumicropatch.N) and the processor
// refresh that publishes the health agent's marks and sends trap 1001.
#pragma once

#include <cstdint>

#include "obj.h"

enum cpu_item : uint16_t {
    CPU_UNIT_INDEX = 0,
    CPU_SLOT = 1,
    CPU_NAME = 2,
    CPU_SPEED = 3,
    CPU_STEP = 4,
    CPU_STATUS = 5,
    CPU_EXT_SPEED = 6,
    CPU_DESIGNER = 7,
    CPU_SOCKET_NUMBER = 8,
    CPU_THRESH_PASSED = 9,
};
// Byte of the cpu object's data area that holds the processor's bit in the
// NVRAM bitmaps (0: use the unit index).
inline constexpr uint32_t CPU_BITMAP_BYTE = 292;
inline constexpr uint32_t CPU_DATA_SIZE = 293;

enum cpu_status_value : int32_t {
    CPU_STATUS_OTHER = 1,
    CPU_STATUS_OK = 2,
    CPU_STATUS_DEGRADED = 3,
    CPU_STATUS_FAILED = 4,
    CPU_STATUS_DISABLED = 5,
};

inline constexpr int32_t TRAP_CPU_THRESHOLD = 1001;
inline constexpr const char CPU_THRESHOLD_TRAP_TEXT[] = "CPU internal corrected errors have passed a set threshold.";

// vdnSeCpuThreshPassed values.
enum cpu_threshold_value : int32_t {
    THRESH_NOT_MONITORED = 1,
    THRESH_NOT_PASSED = 2,
    THRESH_PASSED = 3,
};

enum fpu_item : uint16_t {
    FPU_UNIT_INDEX = 0,
    FPU_CHIP_INDEX = 1,
    FPU_SLOT = 2,
    FPU_NAME = 3,
    FPU_SPEED = 4,
    FPU_TYPE = 5,
};
inline constexpr uint32_t FPU_DATA_SIZE = 276;

enum cache_item : uint16_t {
    CACHE_UNIT_INDEX = 0,
    CACHE_LEVEL_INDEX = 1,
    CACHE_SIZE = 2,
    CACHE_SPEED = 3,
    CACHE_STATUS = 4,
    CACHE_WRITE_POLICY = 5,
};
inline constexpr uint32_t CACHE_DATA_SIZE = 24;

enum micropatch_item : uint16_t {
    MICROPATCH_INDEX = 0,
    MICROPATCH_ID = 1,
    MICROPATCH_DATE = 2,
    MICROPATCH_FAMILY = 3,
};
inline constexpr uint32_t MICROPATCH_DATA_SIZE = 18;

// Builders: create (make and write) or find by name; null when missing or
// when it could not be made.
obj_rec *cpu_object(bool create, int unit);
obj_rec *fpu_object(bool create, int unit, int chip);
obj_rec *cache_object(bool create, int unit, int level);

// Inventory steps.
int collect_smbios_processors();                       // SMBIOS present
// EISA path: one function of an EISA slot that carries a type text (80
// characters). Applies the ROM processor record when there is one (once),
// else the "CPU" and "NPX" texts.
int cpu_from_eisa_function(int slot, const char *type_text);
int collect_micropatches();                            // -1 fails the inventory
int collect_rom_caches();                              // caches from the ROM and the board
// Poll hook: publishes changed marks; -1 when a processor object is missing.
int cpu_refresh();
// Forgets the module's state (tests).
void cpu_reset_for_tests();
// The trap sender of the refresh (send_trap unless a test puts its own in;
// null puts send_trap back).
using cpu_trap_sender = int (*)(obj_rec *obj, const int32_t *indices, int32_t count, const char *message,
                                int32_t trap);
void cpu_set_trap_sender_for_tests(cpu_trap_sender sender);
