// The vrqif driver's requests on a controller node /dev/vrqif/c<n>d0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *VRQIF_NODE_FORMAT = "/dev/vrqif/c%dd0";

enum : unsigned long {
    VRQIF_PASSTHRU = 0xC054420B,    // vrqif_passthru_req (84 bytes)
    VRQIF_GETPCIINFO = 0x80084201,  // array_pci_info (8 bytes)
    VRQIF_GETDRIVVER = 0x80044209,  // uint32: major << 16 | minor << 8 | patch
};

// Byte 9 of the request: type (bits 0-2), attribute (bits 3-5), direction
// (bits 6-7).
constexpr uint8_t VRQIF_TYPE_COMMAND = 0;
constexpr uint8_t VRQIF_ATTRIBUTE = 4;
constexpr uint8_t VRQIF_DIR_TO_CONTROLLER = 1;
constexpr uint8_t VRQIF_DIR_FROM_CONTROLLER = 2;
constexpr uint8_t vrqif_request_byte(uint8_t direction)
{
    return static_cast<uint8_t>(VRQIF_TYPE_COMMAND | VRQIF_ATTRIBUTE << 3 | direction << 6);
}

// The pass-through request. The buffer travels as a 32-bit address (low
// memory); the driver reads from it or writes into it directly.
struct __attribute__((packed)) vrqif_passthru_req {
    uint8_t target[8];       // all 0: the controller itself
    uint8_t cdb_length;      // 10
    uint8_t request;         // vrqif_request_byte(direction)
    uint16_t timeout;        // 0
    uint8_t cdb[16];         // an array_cmd_cdb
    uint8_t error_info[2];
    uint16_t status;         // command status, non-zero on a controller error
    uint8_t error_rest[44];
    uint16_t buffer_size;
    uint8_t pad[2];
    uint32_t buffer;         // 32-bit address of the caller's buffer
};
static_assert(sizeof(vrqif_passthru_req) == 84, "the vrqif pass-through request is 84 bytes");
static_assert(offsetof(vrqif_passthru_req, cdb_length) == 8 && offsetof(vrqif_passthru_req, request) == 9 &&
                  offsetof(vrqif_passthru_req, timeout) == 10 && offsetof(vrqif_passthru_req, cdb) == 12 &&
                  offsetof(vrqif_passthru_req, error_info) == 28 && offsetof(vrqif_passthru_req, status) == 30 &&
                  offsetof(vrqif_passthru_req, buffer_size) == 76 && offsetof(vrqif_passthru_req, buffer) == 80,
              "the vrqif pass-through request has fixed offsets");
static_assert(((VRQIF_PASSTHRU >> 16) & 0x3FFF) == sizeof(vrqif_passthru_req), "the request number carries its size");
