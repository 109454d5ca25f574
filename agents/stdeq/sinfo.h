// The system information objects stdeq/sinfo (31 items) and stdeq/sinfo1.1,
// the reboot, boot-target, form-factor and rack-server SETs, the
// system-partition probe and the reboot the poll hook carries out.
#pragma once

#include <cstdint>

#include "obj.h"

enum sinfo_item : uint16_t {
    SI_REBOOT = 0,
    SI_SYSTEM_ID = 1,
    SI_SYS_SERIAL_NUM = 2,
    SI_PRODUCT_ID = 3,
    SI_PRODUCT_NAME = 4,
    SI_QUICK_TEST_ROM_DATE = 5,
    SI_FLASH_ROM_SUPPORT = 6,
    SI_AUXILIARY_INPUT = 7,
    SI_POWER_ON_PASSWORD = 8,
    SI_NET_SERVER_MODE = 9,
    SI_QUICK_LOCK_PASSWORD = 10,
    SI_QUICK_BLANK = 11,
    SI_DISKETTE_BOOT_CONTROL = 12,
    SI_SERIAL_PORT_A_CONTROL = 13,
    SI_SERIAL_PORT_B_CONTROL = 14,
    SI_PARALLEL_PORT_CONTROL = 15,
    SI_FLOPPY_DISK_CONTROL = 16,
    SI_FIXED_DISK_CONTROL = 17,
    SI_FORM_FACTOR = 18,
    SI_CUR_REV_DATE = 19,
    SI_PREV_REV_DATE = 20,
    SI_MIB_REV_MAJOR = 21,
    SI_MIB_REV_MINOR = 22,
    SI_MIB_CONDITION = 23,
    SI_OS_COMMON_POLL_FREQ = 24,
    SI_RACK_SHUTDOWN_ROLE = 25,
    SI_RACK_MASTER_NAME = 26,
    SI_REBOOT_FLAGS = 27,
    SI_SYS_SERVICE_NUM = 28,
    SI_ASSET_TAG = 29,
    SI_SERVER_SYSTEM_ID = 30,
};

// The sinfo file's size and the place of vdnSiServerSystemId in it, on
// which the health agent depends.
inline constexpr uint32_t SINFO_DATA_SIZE = 1402;
inline constexpr uint32_t SINFO_FILE_SIZE = 4134;
inline constexpr uint32_t SINFO_SERVER_ID_FILE_OFFSET = 4125;

// Reboot codes of vdnSiReboot and vdnSiRebootFlags, the same in the agent
// and in every management tool that sends them.
inline constexpr int32_t REBOOT_SYSTEM_PARTITION = 2;   // vdnSiReboot: boot into the system partition
inline constexpr int32_t REBOOT_NORMAL = 3;             // vdnSiReboot: normal boot
inline constexpr int32_t REBOOT_NORMAL_HALT = 4;        // vdnSiReboot: normal boot target, halt now
inline constexpr int32_t REBOOT_FLAGS_PARTITION = 14;   // vdnSiRebootFlags: system partition
inline constexpr int32_t REBOOT_FLAGS_PARTITION_2 = 15; // vdnSiRebootFlags: system partition
inline constexpr int32_t REBOOT_FLAGS_HALT = 11;        // vdnSiRebootFlags: normal boot target, halt now

// The reboot the poll hook runs while a reboot is pending (145 bytes with
// its NUL), and the halt of the halt codes.
inline constexpr const char SINFO_REBOOT_COMMAND[] =
    "cd /; echo \"The system is shutting down due to a Varden Tessary Console reboot command.  "
    "Shutdown in progress.\" | wall; sleep 60; /sbin/reboot &";
static_assert(sizeof SINFO_REBOOT_COMMAND == 145);
inline constexpr const char SINFO_HALT_COMMAND[] = "cd /; init 0";
// The system-partition probe: the mounted DOS file systems, then the disk
// slices to mount and search.
inline constexpr const char SINFO_MOUNT_COMMAND[] = "mount | awk -v DOSFS=dosfs '$4==DOSFS {print $3}'";
inline constexpr const char SINFO_LS_COMMAND[] = "ls /dev/dsk/[0-9]s* 2>&1";

// Build (create: make the object, its values and, when SETs and reboots are
// enabled, run the system-partition probe, then write) or find and rewrite.
// 0 / -1.
int build_sinfo(bool create);
int build_sinfo1(bool create);
obj_rec *sinfo_obj();
// Poll hook: runs the reboot command while a reboot is pending.
void sinfo_poll_reboot();
bool sinfo_reboot_pending();
// Forgets the objects' state (tests).
void sinfo_reset_for_tests();
