// The constants that tell the server build of the runtime library from the
// storage build. Exactly one of VSX_FAMILY_SERVER and VSX_FAMILY_STORAGE is
// defined when the library (and every program linking it) is compiled.
#pragma once

#include <cstdint>

struct vdn_oid;

#if defined(VSX_FAMILY_SERVER) && defined(VSX_FAMILY_STORAGE)
#error "VSX_FAMILY_SERVER and VSX_FAMILY_STORAGE are exclusive"
#elif defined(VSX_FAMILY_SERVER)
inline constexpr const char VSX_REGISTRY_ROOT[] = "/var/spool/varden/server/registry";
inline constexpr const char VSX_MBOX_KEY_PATH[] = "/opt/varden/server";
inline constexpr int VSX_MBOX_KEY_ID = 0x16324;
inline constexpr const char VSX_PEER_NAME[] = "Server_Peer";
inline constexpr bool VSX_STORAGE_BUILD = false;
#elif defined(VSX_FAMILY_STORAGE)
inline constexpr const char VSX_REGISTRY_ROOT[] = "/var/spool/varden/storage/registry";
inline constexpr const char VSX_MBOX_KEY_PATH[] = "/opt/varden/storage";
inline constexpr int VSX_MBOX_KEY_ID = 0x16325;
inline constexpr const char VSX_PEER_NAME[] = "Storage_Peer";
inline constexpr bool VSX_STORAGE_BUILD = true;
#else
#error "define VSX_FAMILY_SERVER or VSX_FAMILY_STORAGE"
#endif

// One row of the family's MIB group table: a group g under 1.3.6.1.4.1.30187
// with its MIB revision and condition. The table ends at group 0.
struct mib_group_row {
    int32_t group;
    int32_t rev_major;
    int32_t rev_minor;
    int32_t condition;
};

extern const mib_group_row mib_group_table[];

int32_t mib_rev_major(int32_t group);
int32_t mib_rev_minor(int32_t group);
int32_t mib_condition(int32_t group);
int32_t mib_first_group();
int32_t mib_last_group();
int32_t mib_next_group(int32_t group);
int32_t oid_in_mib_groups(const vdn_oid *oid);
int32_t oidtext_in_mib_groups(const char *dotted);
