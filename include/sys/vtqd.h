// The remote management board behind the health driver node
// /dev/vdnhealth/vtqd: driver requests, packet framing, board commands and
// the payloads the system reads or writes, the SMIF block and the board's
// packed time.
//
// Every layout is little-endian and packed, as the driver and the board give
// it; offsets are pinned by static_assert below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Driver requests on vtqd.
enum : unsigned long {
    TQM_SENDPKT = 0x5A00,   // one command packet out, its reply back
    TQM_GETPKT = 0x5A01,    // wait for a packet from the board
    TQM_RESET = 0x5A02,     // reset the board
    // Issued before the node is closed at shutdown and as the first recovery
    // step of the pass-through process; what the driver does with it is the
    // driver's business.
    TQM_REQ_5A03 = 0x5A03,
    TQM_GETSMIF = 0x5A04,   // read the SMIF block
    TQM_SETSMIF = 0x5A05,   // write the SMIF control word
    TQM_DRVINFO = 0x5A08,   // read the driver information block
};

// Board commands (the command word of a packet).
enum : uint16_t {
    TQM_CMD_STATUS = 2,
    TQM_CMD_SET_STATUS = 3,
    TQM_CMD_SERVER_INFO = 4,
    TQM_CMD_SET_SERVER_INFO = 5,
    TQM_CMD_COMM_PARAMS = 6,
    TQM_CMD_SNMP = 13,
    TQM_CMD_TRAP = 14,
    TQM_CMD_EVENT_LOG = 15,
    TQM_CMD_NIC_CONFIG = 50,
    TQM_CMD_NIC_STATS = 52,
    TQM_CMD_PCMCIA_INFO = 54,
    TQM_CMD_COMM_PARAMS_YQP = 55,
    TQM_CMD_DNS = 61,
};

// Reply codes: 0x8000 + the command, or the error mark.
constexpr uint16_t TQM_REPLY_BASE = 0x8000;
constexpr uint16_t TQM_REPLY_ERROR = 0xFFFF;
// The error-marked reply the board gives to TQM_CMD_NIC_STATS that is in
// truth a good one.
constexpr uint16_t TQM_REPLY_NIC_QUIRK = 0x8034;
constexpr uint32_t TQM_ERROR_NIC_QUIRK = 62;

// Sizes.
constexpr size_t TQM_PKT_MAX = 4104;            // largest packet either way
constexpr size_t TQM_PKT_HDR_LEN = 8;
constexpr size_t TQM_REPLY_HDR_LEN = 12;
constexpr size_t TQM_STATUS_LEN_ZBK = 60;
constexpr size_t TQM_STATUS_LEN_YQP = 100;
constexpr size_t TQM_SERVER_INFO_LEN_ZBK = 362;
constexpr size_t TQM_SERVER_INFO_LEN_YQP = 386;
constexpr size_t TQM_DRVINFO_LEN = 316;
constexpr size_t TQM_SYSTEM_ID_OFFSET = 0x3E;
constexpr size_t TQM_SYSTEM_ID_LEN = 10;

// Board classes (tqm_class).
enum : int { TQM_CLASS_ZBK = 0, TQM_CLASS_YQP = 1 };

// SMIF block flags and control bits. The control bits mean what the board
// firmware makes of them; the host sets the first three at start-up and the
// last one to recover the board.
constexpr uint32_t SMIF_FLAG_CLASS_YQP = 0x20000;
constexpr uint32_t SMIF_FLAG_CLASS_ZBK = 0x10000;
constexpr uint32_t SMIF_CTL_START = 0x01 | 0x04 | 0x10;
constexpr uint32_t SMIF_CTL_RECOVER = 0x40;

// Status flags (status reply +0x0C).
enum : uint32_t {
    TQM_STS_BATTERY_ENABLED = 1u << 0,
    TQM_STS_ALERT = 1u << 1,
    TQM_STS_PENDING_ALERTS = 1u << 2,
    TQM_STS_VIDEO = 1u << 3,          // virtual power cable on model-4 boards
    TQM_STS_REMOTE_SESSION = 1u << 4,
    TQM_STS_KEYBOARD_CABLE = 1u << 5,
    TQM_STS_BAD_LOGIN = 1u << 6,
    TQM_STS_MOUSE_CABLE = 1u << 7,    // model-4 boards
    // In a set-status request only: clear the board's event log.
    TQM_STS_CLEAR_EVENT_LOG = 1u << 9,
};

#pragma pack(push, 1)

// Argument block of TQM_SENDPKT, TQM_GETPKT, TQM_GETSMIF, TQM_SETSMIF and
// TQM_DRVINFO. The addresses are 32-bit: both areas must lie in low memory
// (vsx::low_alloc).
struct tqm_sendpkt_req {
    uint32_t request;        // address of the request packet
    uint16_t request_len;
    uint16_t pad0;
    uint32_t reply;          // address of the reply area
    uint16_t reply_len;
    uint16_t pad1;
};

// The first 8 bytes of every packet sent to the board.
struct tqm_pkt_hdr {
    uint16_t length;         // whole packet, header included
    uint16_t sequence;
    uint16_t command;
    uint16_t zero;
};

// The first 12 bytes of every reply.
struct tqm_reply_hdr {
    uint16_t length;
    uint16_t sequence;
    uint16_t code;           // 0x8000 + command, or 0xFFFF
    uint16_t reserved;
    uint32_t error;          // 0 = none
};

struct smif_block {
    uint32_t control;
    uint32_t reserved;
    uint32_t flags;          // SMIF_FLAG_CLASS_*
};

// Reply area of TQM_DRVINFO.
struct tqm_drvinfo {
    char name[50];           // NUL-terminated
    char version[6];         // text, not always terminated
    uint32_t date;           // day bits 0-4, month 5-8, year from bit 9
    char description[256];   // NUL-terminated
};

// Reply to TQM_CMD_STATUS: 60 bytes on class zbk, 100 on class yqp.
struct tqm_status {
    tqm_reply_hdr hdr;
    uint32_t flags;              // 0x0C TQM_STS_*
    uint16_t rom_revision;       // 0x10 major high byte, minor low byte
    uint32_t rom_date;           // 0x12 tqm_time
    uint32_t self_test_errors;   // 0x16
    uint8_t reserved_1a[4];      // 0x1A
    uint32_t last_update;        // 0x1E tqm_time, class zbk
    char serial[20];             // 0x22
    uint16_t battery;            // 0x36 bits 14, 15 state, low byte percent
    uint32_t carried_38;         // 0x38
    // Class yqp only from here.
    uint32_t carried_3c;         // 0x3C
    uint32_t self_test_mask;     // 0x40
    uint8_t model_valid;         // 0x44 1 when the model byte is valid
    uint8_t model;               // 0x45 1 = model 4, 0 = model 3
    uint8_t carried_46[30];      // 0x46..0x63
};

// Request TQM_CMD_SET_STATUS, as long as the class's status reply. The
// sender reads the status first and copies it over in this order.
struct tqm_set_status {
    tqm_pkt_hdr hdr;             // length 60 or 100, command 3
    uint32_t zero_08;
    uint16_t flags_low;          // 0x0C new low half; TQM_STS_CLEAR_EVENT_LOG
    uint16_t flags_high;         // 0x0E as read
    uint8_t rom_revision_low;    // 0x10 as read
    uint32_t rom_date;           // 0x11 as read
    uint32_t self_test_errors;   // 0x15 as read
    uint8_t zero_19;
    uint32_t board_time;         // 0x1A new board time, 0 = leave it
    uint8_t last_update[3];      // 0x1E first three bytes as read
    char serial[20];             // 0x21 as read
    uint8_t zero_35;
    uint16_t battery;            // 0x36 as read
    uint32_t carried_38;         // 0x38 as read
    // Class yqp only from here.
    uint32_t carried_3c;         // 0x3C as read
    uint32_t self_test_mask;     // 0x40 as read
    uint8_t model_valid;         // 0x44 as read
    uint8_t status_46[30];       // 0x45 status bytes 0x46..0x63
    uint8_t pad_63;
};

// Reply to TQM_CMD_SERVER_INFO (362 or 386 bytes); the request
// TQM_CMD_SET_SERVER_INFO is that reply reused with the first 8 bytes
// rewritten as a tqm_pkt_hdr and a new system id.
struct tqm_server_info {
    tqm_reply_hdr hdr;
    uint8_t reserved_0c[TQM_SYSTEM_ID_OFFSET - TQM_REPLY_HDR_LEN];
    char system_id[TQM_SYSTEM_ID_LEN];   // 0x3E NUL-terminated when shorter
    uint8_t rest[TQM_SERVER_INFO_LEN_YQP - TQM_SYSTEM_ID_OFFSET - TQM_SYSTEM_ID_LEN];
};

// Texts of the communication replies: fixed fields, NUL-terminated when
// shorter.
constexpr size_t TQM_COMM_TEXT_LEN = 42;

// Reply to TQM_CMD_COMM_PARAMS (class zbk): the serial port (port 1) and
// the modem (port 2), the option, trap and paging bits, the pager settings
// and the bad-login threshold.
struct tqm_comm_params {
    tqm_reply_hdr hdr;
    uint16_t port1_type;                          // 0x0C
    uint16_t port1_serial;                        // 0x0E serial word
    char port1_reset[TQM_COMM_TEXT_LEN];          // 0x10
    char port1_init[TQM_COMM_TEXT_LEN];           // 0x3A
    char port1_dial_prefix[TQM_COMM_TEXT_LEN];    // 0x64
    uint16_t port2_type;                          // 0x8E
    uint16_t port2_serial;                        // 0x90 serial word
    char port2_reset[TQM_COMM_TEXT_LEN];          // 0x92
    char port2_init[TQM_COMM_TEXT_LEN];           // 0xBC
    char port2_dial_prefix[TQM_COMM_TEXT_LEN];    // 0xE6
    char port2_port_init[TQM_COMM_TEXT_LEN];      // 0x110
    uint16_t bad_login_threshold;                 // 0x13A
    uint16_t options;                             // 0x13C bit 0 dial-in, 1 dial-back, 2 and 3 non-PPP
    uint16_t traps;                               // 0x13E bit 0 SNMP trap delivery
    uint16_t paging;                              // 0x140 bit 0 paging
    uint16_t pager;                               // 0x142 pager word
    uint8_t reserved_144[0x16E - 0x144];
};

// Reply to TQM_CMD_PCMCIA_INFO (class yqp): the PCMCIA card in the board.
constexpr size_t TQM_PCMCIA_MODEL_LEN = 80;
struct tqm_pcmcia_info {
    tqm_reply_hdr hdr;
    uint16_t card_type;                           // 0x0C
    uint8_t reserved_0e[6];
    char model[TQM_PCMCIA_MODEL_LEN];             // 0x14
    uint8_t reserved_64[0x10C - 0x64];
};

// Reply to TQM_CMD_COMM_PARAMS_YQP (class yqp): the PCMCIA modem's
// settings and the bad-login threshold.
struct tqm_comm_params_yqp {
    tqm_reply_hdr hdr;
    uint16_t type;                                // 0x0C
    uint16_t serial;                              // 0x0E serial word
    char reset[TQM_COMM_TEXT_LEN];                // 0x10
    char init[0x78 - 0x3A];                       // 0x3A
    char dial_prefix[TQM_COMM_TEXT_LEN];          // 0x78
    char port_init[TQM_COMM_TEXT_LEN];            // 0xA2
    uint16_t bad_login_threshold;                 // 0xCC
    uint16_t options;                             // 0xCE bit 1 dial-back
    uint32_t pager;                               // 0xD0 pager word
    uint8_t reserved_d4[0x10C - 0xD4];
};

// Fixed part of a TQM_CMD_TRAP packet (the peer managers' copy of a trap).
// The variables follow one after another, each a tqm_trap_var, its arcs
// (int32 each) and its value.
struct tqm_trap_record {
    tqm_pkt_hdr hdr;             // length = whole record, command 14
    int32_t generic;             // 6
    int32_t specific;            // the trap number
    int32_t var_count;
    int32_t enterprise_len;      // 7
    int32_t enterprise[7];       // 1.3.6.1.4.1.30187
};

struct tqm_trap_var {
    int32_t type;                // ASN.1 type; Counter and Gauge sent as 2
    int32_t arc_count;
    int32_t value_len;           // bytes of the value after the arcs
};

// Request TQM_CMD_EVENT_LOG: the header (length 14), -1, and the number of
// entries wanted. The reply is a tqm_event_reply_hdr and the entries, the
// newest first; the reply area offered is 16 + 108 x the entries wanted.
struct tqm_event_req {
    tqm_pkt_hdr hdr;
    int32_t minus_one;           // 0x08 -1
    uint16_t wanted;             // 0x0C
};
constexpr size_t TQM_EVENT_TEXT_LEN = 100;
struct tqm_event_entry {
    uint32_t number;
    uint32_t time;                        // tqm_time
    char text[TQM_EVENT_TEXT_LEN];        // NUL-terminated
};
struct tqm_event_reply_hdr {
    tqm_reply_hdr hdr;
    uint16_t count;              // 0x0C entries in the log
    uint16_t reserved;
};
// The largest count whose reply length still fits the 16-bit length word.
constexpr size_t TQM_EVENT_MAX_WANTED = (0xFFFF - 16) / 108;

// Reply to TQM_CMD_NIC_CONFIG (class yqp): the board's network interface.
constexpr size_t TQM_NIC_HOST_LEN = 0x62 - 0x30;
constexpr size_t TQM_NIC_MODEL_LEN = 276 - 0x62;
struct tqm_nic_config {
    tqm_reply_hdr hdr;
    uint32_t reserved_0c;
    uint32_t flags;              // 0x10 bit 0 enabled, bit 1 DHCP (not model 4)
    uint8_t reserved_14[3];
    uint8_t condition;           // 0x17
    uint16_t mtu;                // 0x18
    uint8_t mac[6];              // 0x1A
    uint32_t ip;                 // 0x20 most significant byte is the first octet
    uint32_t mask;               // 0x24
    uint32_t gateway;            // 0x28
    uint8_t reserved_2c[4];
    char host[TQM_NIC_HOST_LEN];     // 0x30 NUL-terminated when shorter
    char model[TQM_NIC_MODEL_LEN];   // 0x62 NUL-terminated when shorter
};

// Reply to TQM_CMD_NIC_STATS (class yqp): speed, duplex and the counters.
struct tqm_nic_stats {
    tqm_reply_hdr hdr;
    uint32_t speed;              // 0x0C
    uint8_t reserved_10[3];
    uint8_t duplex;              // 0x13 not 0: full duplex
    uint8_t reserved_14[0x2C - 0x14];
    uint32_t xmit_bytes;         // 0x2C
    uint8_t reserved_30[4];
    uint32_t xmit_total;         // 0x34
    uint32_t xmit_unicast;       // 0x38
    uint32_t xmit_non_unicast;   // 0x3C
    uint32_t xmit_discard;       // 0x40
    uint32_t xmit_error;         // 0x44
    uint32_t xmit_queue;         // 0x48
    uint8_t reserved_4c[0x64 - 0x4C];
    uint32_t recv_bytes;         // 0x64
    uint8_t reserved_68[4];
    uint32_t recv_total;         // 0x6C
    uint32_t recv_unicast;       // 0x70
    uint32_t recv_non_unicast;   // 0x74
    uint32_t recv_discard;       // 0x78
    uint32_t recv_error;         // 0x7C
    uint32_t recv_unknown;       // 0x80
    uint8_t reserved_84[156 - 0x84];
};

// Reply to TQM_CMD_DNS (model-4 boards): DHCP use and the domain name.
constexpr size_t TQM_DNS_DOMAIN_LEN = 348 - 0x5C;
struct tqm_dns {
    tqm_reply_hdr hdr;
    uint32_t dhcp;               // 0x0C bit 0 DHCP in use
    uint8_t reserved_10[0x5C - 0x10];
    char domain[TQM_DNS_DOMAIN_LEN];   // 0x5C NUL-terminated when shorter
};

// A packet from the board through TQM_GETPKT (command 13): the header, then
// length - 8 bytes of SNMP message.
constexpr size_t TQM_SNMP_MSG_MAX = 4096;
// The host's answer (code 0x800D): length = message + 12, the packet's
// sequence, the status (0 the SNMP agent's answer, -1 the request sent
// back), then the message.
struct tqm_snmp_answer_hdr {
    uint16_t length;
    uint16_t sequence;
    uint16_t code;               // 0x800D
    uint16_t zero;
    int32_t status;
};
constexpr size_t TQM_SNMP_ANSWER_MAX = sizeof(tqm_snmp_answer_hdr) + TQM_SNMP_MSG_MAX;
constexpr uint16_t TQM_SNMP_ANSWER_CODE = 0x800D;

#pragma pack(pop)

static_assert(sizeof(tqm_sendpkt_req) == 16);
static_assert(offsetof(tqm_sendpkt_req, request_len) == 4);
static_assert(offsetof(tqm_sendpkt_req, reply) == 8);
static_assert(offsetof(tqm_sendpkt_req, reply_len) == 12);
static_assert(sizeof(tqm_pkt_hdr) == TQM_PKT_HDR_LEN);
static_assert(offsetof(tqm_pkt_hdr, command) == 4);
static_assert(sizeof(tqm_reply_hdr) == TQM_REPLY_HDR_LEN);
static_assert(offsetof(tqm_reply_hdr, code) == 4);
static_assert(offsetof(tqm_reply_hdr, error) == 8);
static_assert(sizeof(smif_block) == 12);
static_assert(offsetof(smif_block, flags) == 8);
static_assert(sizeof(tqm_drvinfo) == TQM_DRVINFO_LEN);
static_assert(offsetof(tqm_drvinfo, version) == 0x32);
static_assert(offsetof(tqm_drvinfo, date) == 0x38);
static_assert(offsetof(tqm_drvinfo, description) == 0x3C);

static_assert(sizeof(tqm_status) == TQM_STATUS_LEN_YQP);
static_assert(offsetof(tqm_status, flags) == 0x0C);
static_assert(offsetof(tqm_status, rom_revision) == 0x10);
static_assert(offsetof(tqm_status, rom_date) == 0x12);
static_assert(offsetof(tqm_status, self_test_errors) == 0x16);
static_assert(offsetof(tqm_status, last_update) == 0x1E);
static_assert(offsetof(tqm_status, serial) == 0x22);
static_assert(offsetof(tqm_status, battery) == 0x36);
static_assert(offsetof(tqm_status, carried_38) == 0x38);
static_assert(offsetof(tqm_status, carried_3c) == TQM_STATUS_LEN_ZBK);
static_assert(offsetof(tqm_status, self_test_mask) == 0x40);
static_assert(offsetof(tqm_status, model_valid) == 0x44);
static_assert(offsetof(tqm_status, model) == 0x45);
static_assert(offsetof(tqm_status, carried_46) == 0x46);

static_assert(sizeof(tqm_set_status) == TQM_STATUS_LEN_YQP);
static_assert(offsetof(tqm_set_status, zero_08) == 0x08);
static_assert(offsetof(tqm_set_status, flags_low) == 0x0C);
static_assert(offsetof(tqm_set_status, flags_high) == 0x0E);
static_assert(offsetof(tqm_set_status, rom_revision_low) == 0x10);
static_assert(offsetof(tqm_set_status, rom_date) == 0x11);
static_assert(offsetof(tqm_set_status, self_test_errors) == 0x15);
static_assert(offsetof(tqm_set_status, zero_19) == 0x19);
static_assert(offsetof(tqm_set_status, board_time) == 0x1A);
static_assert(offsetof(tqm_set_status, last_update) == 0x1E);
static_assert(offsetof(tqm_set_status, serial) == 0x21);
static_assert(offsetof(tqm_set_status, zero_35) == 0x35);
static_assert(offsetof(tqm_set_status, battery) == 0x36);
static_assert(offsetof(tqm_set_status, carried_38) == 0x38);
static_assert(offsetof(tqm_set_status, carried_3c) == TQM_STATUS_LEN_ZBK);
static_assert(offsetof(tqm_set_status, self_test_mask) == 0x40);
static_assert(offsetof(tqm_set_status, model_valid) == 0x44);
static_assert(offsetof(tqm_set_status, status_46) == 0x45);

static_assert(sizeof(tqm_server_info) == TQM_SERVER_INFO_LEN_YQP);
static_assert(offsetof(tqm_server_info, system_id) == TQM_SYSTEM_ID_OFFSET);

static_assert(sizeof(tqm_comm_params) == 366);
static_assert(offsetof(tqm_comm_params, port1_type) == 0x0C);
static_assert(offsetof(tqm_comm_params, port1_serial) == 0x0E);
static_assert(offsetof(tqm_comm_params, port1_reset) == 0x10);
static_assert(offsetof(tqm_comm_params, port1_init) == 0x3A);
static_assert(offsetof(tqm_comm_params, port1_dial_prefix) == 0x64);
static_assert(offsetof(tqm_comm_params, port2_type) == 0x8E);
static_assert(offsetof(tqm_comm_params, port2_serial) == 0x90);
static_assert(offsetof(tqm_comm_params, port2_reset) == 0x92);
static_assert(offsetof(tqm_comm_params, port2_init) == 0xBC);
static_assert(offsetof(tqm_comm_params, port2_dial_prefix) == 0xE6);
static_assert(offsetof(tqm_comm_params, port2_port_init) == 0x110);
static_assert(offsetof(tqm_comm_params, bad_login_threshold) == 0x13A);
static_assert(offsetof(tqm_comm_params, options) == 0x13C);
static_assert(offsetof(tqm_comm_params, traps) == 0x13E);
static_assert(offsetof(tqm_comm_params, paging) == 0x140);
static_assert(offsetof(tqm_comm_params, pager) == 0x142);

static_assert(sizeof(tqm_pcmcia_info) == 268);
static_assert(offsetof(tqm_pcmcia_info, card_type) == 0x0C);
static_assert(offsetof(tqm_pcmcia_info, model) == 0x14);

static_assert(sizeof(tqm_comm_params_yqp) == 268);
static_assert(offsetof(tqm_comm_params_yqp, type) == 0x0C);
static_assert(offsetof(tqm_comm_params_yqp, serial) == 0x0E);
static_assert(offsetof(tqm_comm_params_yqp, reset) == 0x10);
static_assert(offsetof(tqm_comm_params_yqp, init) == 0x3A);
static_assert(offsetof(tqm_comm_params_yqp, dial_prefix) == 0x78);
static_assert(offsetof(tqm_comm_params_yqp, port_init) == 0xA2);
static_assert(offsetof(tqm_comm_params_yqp, bad_login_threshold) == 0xCC);
static_assert(offsetof(tqm_comm_params_yqp, options) == 0xCE);
static_assert(offsetof(tqm_comm_params_yqp, pager) == 0xD0);

static_assert(sizeof(tqm_trap_record) == 52);
static_assert(offsetof(tqm_trap_record, generic) == 8);
static_assert(offsetof(tqm_trap_record, var_count) == 16);
static_assert(offsetof(tqm_trap_record, enterprise) == 24);
static_assert(sizeof(tqm_trap_var) == 12);

static_assert(sizeof(tqm_event_req) == 14);
static_assert(offsetof(tqm_event_req, wanted) == 12);
static_assert(sizeof(tqm_event_entry) == 108);
static_assert(offsetof(tqm_event_entry, text) == 8);
static_assert(sizeof(tqm_event_reply_hdr) == 16);
static_assert(offsetof(tqm_event_reply_hdr, count) == 12);
static_assert(16 + 108 * TQM_EVENT_MAX_WANTED <= 0xFFFF && 16 + 108 * (TQM_EVENT_MAX_WANTED + 1) > 0xFFFF);
static_assert(TQM_EVENT_MAX_WANTED == 606);

static_assert(sizeof(tqm_nic_config) == 276);
static_assert(offsetof(tqm_nic_config, flags) == 0x10);
static_assert(offsetof(tqm_nic_config, condition) == 0x17);
static_assert(offsetof(tqm_nic_config, mtu) == 0x18);
static_assert(offsetof(tqm_nic_config, mac) == 0x1A);
static_assert(offsetof(tqm_nic_config, ip) == 0x20);
static_assert(offsetof(tqm_nic_config, mask) == 0x24);
static_assert(offsetof(tqm_nic_config, gateway) == 0x28);
static_assert(offsetof(tqm_nic_config, host) == 0x30);
static_assert(offsetof(tqm_nic_config, model) == 0x62);

static_assert(sizeof(tqm_nic_stats) == 156);
static_assert(offsetof(tqm_nic_stats, speed) == 0x0C);
static_assert(offsetof(tqm_nic_stats, duplex) == 0x13);
static_assert(offsetof(tqm_nic_stats, xmit_bytes) == 0x2C);
static_assert(offsetof(tqm_nic_stats, xmit_total) == 0x34);
static_assert(offsetof(tqm_nic_stats, xmit_queue) == 0x48);
static_assert(offsetof(tqm_nic_stats, recv_bytes) == 0x64);
static_assert(offsetof(tqm_nic_stats, recv_total) == 0x6C);
static_assert(offsetof(tqm_nic_stats, recv_unknown) == 0x80);
// The 14 counters of the statistics in the order the MIB lists them: where
// each 32-bit word lies in the reply.
inline constexpr size_t TQM_NIC_COUNTERS[] = {
    offsetof(tqm_nic_stats, xmit_bytes),       offsetof(tqm_nic_stats, xmit_total),
    offsetof(tqm_nic_stats, xmit_unicast),     offsetof(tqm_nic_stats, xmit_non_unicast),
    offsetof(tqm_nic_stats, xmit_discard),     offsetof(tqm_nic_stats, xmit_error),
    offsetof(tqm_nic_stats, xmit_queue),       offsetof(tqm_nic_stats, recv_bytes),
    offsetof(tqm_nic_stats, recv_total),       offsetof(tqm_nic_stats, recv_unicast),
    offsetof(tqm_nic_stats, recv_non_unicast), offsetof(tqm_nic_stats, recv_discard),
    offsetof(tqm_nic_stats, recv_error),       offsetof(tqm_nic_stats, recv_unknown),
};
static_assert(sizeof TQM_NIC_COUNTERS / sizeof TQM_NIC_COUNTERS[0] == 14);

static_assert(sizeof(tqm_dns) == 348);
static_assert(offsetof(tqm_dns, dhcp) == 0x0C);
static_assert(offsetof(tqm_dns, domain) == 0x5C);

static_assert(sizeof(tqm_snmp_answer_hdr) == 12);
static_assert(offsetof(tqm_snmp_answer_hdr, status) == 8);
static_assert(TQM_SNMP_ANSWER_MAX == 4108);
static_assert(TQM_PKT_HDR_LEN + TQM_SNMP_MSG_MAX == TQM_PKT_MAX);

// The board's packed time: seconds bits 0-5, minutes 6-11, hour 12-16, day
// of the month 17-21, month (1-12) 22-25, year minus 1990 26-31.
struct tqm_time_fields {
    int year;     // calendar year, 1990..2053
    int month;    // 1..12
    int day;      // 1..31
    int hour;
    int minute;
    int second;
};

// Out-of-range fields are clamped to what their bits can hold, so one field
// never spills into the next.
inline uint32_t tqm_time_pack(const tqm_time_fields &t)
{
    auto clamp = [](int v, int lo, int hi) { return static_cast<uint32_t>(v < lo ? lo : v > hi ? hi : v); };
    return clamp(t.year - 1990, 0, 63) << 26 | clamp(t.month, 0, 15) << 22 | clamp(t.day, 0, 31) << 17 |
           clamp(t.hour, 0, 31) << 12 | clamp(t.minute, 0, 63) << 6 | clamp(t.second, 0, 63);
}

inline tqm_time_fields tqm_time_unpack(uint32_t t)
{
    return tqm_time_fields{static_cast<int>(t >> 26) + 1990, static_cast<int>((t >> 22) & 0xF),
                           static_cast<int>((t >> 17) & 0x1F), static_cast<int>((t >> 12) & 0x1F),
                           static_cast<int>((t >> 6) & 0x3F), static_cast<int>(t & 0x3F)};
}

// From and to a broken-down local time (tm_year from 1900, tm_mon from 0).
inline uint32_t tqm_time_from_tm(const std::tm &tm)
{
    return tqm_time_pack({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// The 7 raw bytes of a date item: year high, year low, month, day, hour,
// minute, second.
inline void tqm_time_raw7(uint32_t t, uint8_t out[7])
{
    tqm_time_fields f = tqm_time_unpack(t);
    out[0] = static_cast<uint8_t>(f.year >> 8);
    out[1] = static_cast<uint8_t>(f.year);
    out[2] = static_cast<uint8_t>(f.month);
    out[3] = static_cast<uint8_t>(f.day);
    out[4] = static_cast<uint8_t>(f.hour);
    out[5] = static_cast<uint8_t>(f.minute);
    out[6] = static_cast<uint8_t>(f.second);
}

// The driver's date word.
inline uint32_t tqm_drv_date_year(uint32_t word) { return word >> 9; }
inline uint32_t tqm_drv_date_month(uint32_t word) { return (word >> 5) & 0xF; }
inline uint32_t tqm_drv_date_day(uint32_t word) { return word & 0x1F; }
inline uint32_t tqm_drv_date_pack(uint32_t year, uint32_t month, uint32_t day)
{
    return year << 9 | (month & 0xF) << 5 | (day & 0x1F);
}
