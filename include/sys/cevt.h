// The event log node of the health driver, /dev/vdnhealth/cevt: driver
// requests and the blocks they pass. Multi-byte fields little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *CEVT_DEVICE = "/dev/vdnhealth/cevt";

// Driver requests on cevt.
enum : unsigned long {
    EVT_PRESENT = 80,      // uint32: non-zero when the firmware keeps an event log
    EVT_PASSTHROUGH = 81,  // an event log command block (evt_request), its length in/out
    EVT_JALOG = 83,        // the event log's status block (evt_status)
};

// Operations of EVT_PASSTHROUGH.
enum : uint32_t {
    EVT_OP_READ_ONE = 2,
    EVT_OP_MODIFY = 3,
    EVT_OP_READ_ALL = 7,
};
// The error number with which the driver asks for a larger block.
constexpr int EVT_ERR_TOO_SMALL = 3;

#pragma pack(push, 1)
// The reply of EVT_JALOG: the agent passes 12 bytes and keeps 11.
struct evt_status {
    uint32_t last_entry;    // number of the entry most recently added or changed
    uint8_t reserved0;
    uint32_t counter;       // changes whenever the log changes
    uint8_t reserved1[2];
};
constexpr size_t EVT_STATUS_KEPT = 11;
constexpr size_t EVT_STATUS_BLOCK = 12;

// The header of an EVT_PASSTHROUGH block; the entry area follows at 16.
struct evt_request {
    uint32_t size;          // block size in bytes, this header included
    uint32_t operation;     // EVT_OP_*
    uint32_t zero;          // always 0
    uint32_t number;        // entry number; the total length in a read-all reply
    uint16_t capacity;      // on input: the entry area's capacity; on error 3 the capacity needed
};
constexpr size_t EVT_REQUEST_HEADER = 16;

// The fixed head of one entry; the free-form data follow at 28.
struct evt_entry {
    uint16_t length;        // bytes of the entry, this field included; 0 ends a list
    uint32_t number;
    uint8_t reserved;
    uint8_t severity;
    uint16_t event_class;
    uint16_t code;
    uint8_t initial_century;
    uint8_t initial_year;
    uint8_t initial_rest[4];
    uint8_t update_century;
    uint8_t update_year;
    uint8_t update_rest[4];
    uint32_t count;
};
constexpr size_t EVT_ENTRY_HEADER = 28;
#pragma pack(pop)

static_assert(sizeof(evt_status) == EVT_STATUS_KEPT);
static_assert(offsetof(evt_status, counter) == 5);
static_assert(offsetof(evt_request, number) == 12);
static_assert(offsetof(evt_request, capacity) == EVT_REQUEST_HEADER);
static_assert(sizeof(evt_entry) == EVT_ENTRY_HEADER);
static_assert(offsetof(evt_entry, number) == 2);
static_assert(offsetof(evt_entry, severity) == 7);
static_assert(offsetof(evt_entry, event_class) == 8);
static_assert(offsetof(evt_entry, code) == 10);
static_assert(offsetof(evt_entry, initial_century) == 12);
static_assert(offsetof(evt_entry, update_century) == 18);
static_assert(offsetof(evt_entry, count) == 24);
