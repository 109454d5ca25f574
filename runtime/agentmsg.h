// Mailbox messages between the agents and the peer manager of one family,
// and the functions through which every daemon sends and receives them.
//
// A message is an agent_msg header and a payload. The message type of the
// System V queue is the destination mailbox (1 for the peer manager's request
// mailbox, else a process id). A message "of length L" counts the whole
// message from offset 0, header included; on the queue it travels as its
// destination (the message type) followed by the L bytes that come after the
// destination word, so every sender keeps at least L + 4 bytes of buffer and
// every receiver gets L back.
#pragma once

#include <cstddef>
#include <cstdint>

enum mail_command : int32_t {
    MAIL_STOP = 1,
    MAIL_REGISTER = 2,
    MAIL_UNREGISTER = 3,
    MAIL_PING = 11,
    MAIL_DEBUG = 14,
    MAIL_OK = 15,
    MAIL_ERROR = 16,
    MAIL_REREGISTER = 17,
    MAIL_SET_ENABLE = 18,
    MAIL_TRAP_ENABLE = 19,
    MAIL_SET = 23,
    MAIL_TRAP = 25,
    MAIL_DUMP_OBJECT = 26,
};

inline constexpr int32_t PEER_MBOX = 1;            // the peer manager's request mailbox
inline constexpr size_t AGENT_RECV_CAPACITY = 2048; // bytes after the destination word
inline constexpr size_t PEER_RECV_CAPACITY = 4096;
inline constexpr size_t MAIL_HEADER_SIZE = 20;

struct agent_msg {
    int32_t destination;  // message type: the destination mailbox
    int32_t queue;        // id of the queue the message travels in
    int32_t sender;       // mailbox that answers go to
    int32_t sequence;     // chosen by the sender, echoed by the answer
    int32_t command;      // mail_command
    uint8_t payload[];    // command-specific
};
static_assert(sizeof(agent_msg) == MAIL_HEADER_SIZE);
static_assert(offsetof(agent_msg, queue) == 4);
static_assert(offsetof(agent_msg, sender) == 8);
static_assert(offsetof(agent_msg, sequence) == 12);
static_assert(offsetof(agent_msg, command) == 16);
static_assert(offsetof(agent_msg, payload) == 20);

// Buffers for whole messages: the destination word on top of the capacity.
struct agent_msg_buffer {
    alignas(agent_msg) uint8_t bytes[4 + AGENT_RECV_CAPACITY] = {};  // zeroed: no stale byte reaches a queue
    agent_msg *msg() { return reinterpret_cast<agent_msg *>(bytes); }
};
struct peer_msg_buffer {
    alignas(agent_msg) uint8_t bytes[4 + PEER_RECV_CAPACITY] = {};  // zeroed: no stale byte reaches a queue
    agent_msg *msg() { return reinterpret_cast<agent_msg *>(bytes); }
};

// Payload of MAIL_SET, laid out like an object record's header.
struct set_req {
    uint32_t owner;          // 0x00 the object's owner mailbox
    uint8_t unused0[100];
    char name[60];           // 0x68 the object's key
    uint32_t set_op;         // 0xA4 1 check, 2 commit
    uint8_t unused1[64];
    uint32_t total;          // 0xE8 the message length L
    uint32_t item;           // 0xEC item index in the object
    uint32_t length;         // 0xF0 value length
    uint8_t unused2[4];
    uint8_t value[];         // 0xF8 the value, then a NUL
};
static_assert(offsetof(set_req, owner) == 0x00);
static_assert(offsetof(set_req, name) == 0x68);
static_assert(offsetof(set_req, set_op) == 0xA4);
static_assert(offsetof(set_req, total) == 0xE8);
static_assert(offsetof(set_req, item) == 0xEC);
static_assert(offsetof(set_req, length) == 0xF0);
static_assert(offsetof(set_req, value) == 0xF8);
static_assert(sizeof(set_req) == 0xF8);

// Length L of a MAIL_SET carrying a value of n bytes.
inline constexpr uint32_t set_msg_length(uint32_t n) { return 272 + n; }

// Payload of MAIL_TRAP, laid out like an object record's header.
struct trap_rec {
    uint8_t unused0[0x68];
    char name[60];           // 0x68 object key, or "NOOBJNEEDED"
    int32_t trap;            // 0xA4 trap number
    int32_t instance[15];    // 0xA8 the object's instance arcs
    int32_t instance_count;  // 0xE4 0 when no item indices follow
    uint32_t length;         // 0xE8 the message length L
    uint32_t count;          // 0xEC number of item indices
    uint8_t unused1[8];
    int32_t indices[];       // 0xF8 item indices, then the trap text
};
static_assert(offsetof(trap_rec, name) == 0x68);
static_assert(offsetof(trap_rec, trap) == 0xA4);
static_assert(offsetof(trap_rec, instance) == 0xA8);
static_assert(offsetof(trap_rec, instance_count) == 0xE4);
static_assert(offsetof(trap_rec, length) == 0xE8);
static_assert(offsetof(trap_rec, count) == 0xEC);
static_assert(offsetof(trap_rec, indices) == 0xF8);
static_assert(sizeof(trap_rec) == 0xF8);

inline constexpr char TRAP_NO_OBJECT[] = "NOOBJNEEDED";

// Length L of a MAIL_TRAP with n item indices and a text of len characters.
inline constexpr uint32_t trap_msg_length(uint32_t n, uint32_t len) { return 273 + 4 * n + len; }

// Length L of a MAIL_REGISTER or MAIL_UNREGISTER carrying a name of len characters.
inline constexpr uint32_t name_msg_length(uint32_t len) { return len + 21; }

int vipc_init();
int vipc_create_mbox(uint16_t unused1, uint16_t unused2, const char *peer_name);
int vipc_find_mbox(const char *peer_name);
int vipc_delete_mbox(int queue);
int vipc_send(int queue, agent_msg *msg, int length);
// Which mailbox of the family's queue a receive reads: the caller says so,
// rather than the receive guessing from a number.
enum vipc_mailbox {
    VIPC_OWN_MBOX,        // the calling process's own mailbox (its process id)
    VIPC_REQUEST_MBOX,    // the peer manager's request mailbox (1)
};
// Received length L; 0 when interrupted or (no_wait) when nothing is there;
// -1 on any other error (errno kept: E2BIG for a message over capacity).
int vipc_receive(int queue, vipc_mailbox which, agent_msg *msg, int capacity, int32_t no_wait);
// The same for a mailbox named by number (tests, tools).
int vipc_receive_type(int queue, long type, agent_msg *msg, int capacity, int32_t no_wait);
const char *vipc_strerror(int ignored);
int32_t vipc_next_seq();
// Makes the next vipc_next_seq follow last (tests of the wrap).
void vipc_seed_seq(int32_t last);
int send_msg(int queue, int32_t command, agent_msg *msg, int length, int32_t sequence, int32_t destination);
// The process's own mailbox id, the sender field of what it sends.
int32_t vipc_own_mbox();
void vipc_set_own_mbox(int32_t mbox);
