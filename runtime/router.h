// The UDP link between a peer manager and the SNMP master's extension: every
// datagram is one fixed 404-byte router_msg, little-endian, sent between
// ports on 127.0.0.1. The extension listens at the base port; a peer manager
// listens at the base port plus its family's first group number.
#pragma once

#include <cstddef>
#include <cstdint>

enum router_msg_type : uint8_t {
    ROUTER_REGISTER = 1,
    ROUTER_UNREGISTER = 2,
    ROUTER_RESPONSE = 8,
    ROUTER_REQUEST = 0x87,
    ROUTER_REREGISTER = 0x8a,
};

enum router_request_code : int32_t {
    ROUTER_GET = 1,
    ROUTER_GETNEXT = 2,
    ROUTER_SET = 13,
    ROUTER_SET_CANCEL = 14,
};

enum router_value_type : int32_t {
    ROUTER_VAL_ERROR = 0,
    ROUTER_VAL_INTEGER = 1,
    ROUTER_VAL_STRING = 2,
    ROUTER_VAL_OID = 3,
    ROUTER_VAL_COUNTER = 6,
    ROUTER_VAL_IPADDRESS = 7,
};

inline constexpr size_t ROUTER_MSG_SIZE = 404;
inline constexpr int ROUTER_MAX_ARCS = 30;
inline constexpr int ROUTER_MAX_DATA = 256;
inline constexpr int ROUTER_MAX_OID_VALUE_ARCS = ROUTER_MAX_DATA / 4;
inline constexpr int ROUTER_APPNAME_MAX = 84;
inline constexpr int ROUTER_DEFAULT_BASE_PORT = 25375;
inline constexpr char ROUTER_CONF_FILE[] = "/opt/varden/vsx.conf";

// The message is one union of the layouts the types use; bytes a type does
// not use are 0.
struct router_msg {
    uint8_t type;             // router_msg_type
    uint8_t pad0[7];
    union {
        struct {              // ROUTER_REGISTER
            char app_name[ROUTER_APPNAME_MAX];  // +8
            int32_t port;                       // +92
            int32_t group;                      // +96
            int32_t pid;                        // +100
        } reg;
        struct {              // ROUTER_UNREGISTER
            int32_t group;                      // +8
        } unreg;
        struct {              // ROUTER_REQUEST and ROUTER_RESPONSE
            int32_t code;                       // +8 request code (requests only)
            uint32_t arcs[ROUTER_MAX_ARCS];     // +12
            int32_t arc_count;                  // +132
            int32_t value;                      // +136
            uint8_t data[ROUTER_MAX_DATA];      // +140
            int32_t data_length;                // +396
            int32_t value_type;                 // +400 responses only
        } req;
    };
};

static_assert(sizeof(router_msg) == ROUTER_MSG_SIZE);
static_assert(offsetof(router_msg, reg.app_name) == 8);
static_assert(offsetof(router_msg, reg.port) == 92);
static_assert(offsetof(router_msg, reg.group) == 96);
static_assert(offsetof(router_msg, reg.pid) == 100);
static_assert(offsetof(router_msg, unreg.group) == 8);
static_assert(offsetof(router_msg, req.code) == 8);
static_assert(offsetof(router_msg, req.arcs) == 12);
static_assert(offsetof(router_msg, req.arc_count) == 132);
static_assert(offsetof(router_msg, req.value) == 136);
static_assert(offsetof(router_msg, req.data) == 140);
static_assert(offsetof(router_msg, req.data_length) == 396);
static_assert(offsetof(router_msg, req.value_type) == 400);

// The base port: key "vsxXSocketBase" of the given configuration file (the
// first line that has it), ROUTER_DEFAULT_BASE_PORT when the file or the key
// is missing or the number is no port.
int read_socket_base(const char *conf_path);
