// The copy of an agent's trap for the remote management board: the SNMPv1
// trap of the first trap sink, laid out as a board trap record and sent as
// one TQM_CMD_TRAP packet through /dev/vdnhealth/vtqd, in a single request.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <fcntl.h>
#include <vector>

#include "log.h"
#include "peer.h"
#include "platform.h"
#include "tqm.h"

namespace {

// Device node of the remote management board. board_trap_copy opens it for each trap and closes it
// again, so no descriptor is held between traps.
constexpr char BOARD_NODE[] = "/dev/vdnhealth/vtqd";
// Set at the first failed open and not cleared by a later success, so a host without the board
// gets one log line, not one per trap. The open itself is still tried for each trap.
bool g_open_failure_logged = false;

// Appends n bytes to the record; false when they do not fit.
bool put(uint8_t *record, int capacity, int &at, const void *bytes, size_t n)
{
    // Callers keep at between 0 and capacity, so the difference is not negative and the cast is
    // sound. Comparing against the room left, rather than adding n to at, avoids an overflow for a
    // large n. With capacity 100 and at 96, 4 bytes fit and 5 do not.
    if (n > static_cast<size_t>(capacity - at))
        return false;
    std::memcpy(record + at, bytes, n);
    // The offset moves only after a successful copy, so at is the number of record bytes in use
    // and, at the end, the packet length.
    at += static_cast<int>(n);
    return true;
}

}  // namespace

// Builds the record in one pass over the variables: room for the fixed head first, then for each
// variable a tqm_trap_var, its OID arcs and its value bytes, with no padding between them. On
// entry *length is the size of the buffer, on success the bytes used. Returns -1 when something
// does not fit; *length is then unchanged and the record is partly written, so it must not be
// sent.
int tqm_trap_build(int32_t trap, const netsnmp_pdu *pdu, uint8_t *record, int *length)
{
    const int capacity = *length;
    int at = sizeof(tqm_trap_record);
    if (capacity < at)
        return -1;
    // Only the head is cleared, so head fields not set below go out as zero. The bytes behind it
    // are written by put before they count as part of the record.
    std::memset(record, 0, sizeof(tqm_trap_record));
    int32_t count = 0;
    for (const netsnmp_variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) {
        // Value-initialised for each variable, so nothing of the previous one is carried over.
        tqm_trap_var var{};
        var.type = v->type;
        const void *value = nullptr;
        int32_t int_value = 0;
        // Declared outside the switch because value may point into it until the put calls below
        // have copied the bytes.
        std::vector<int32_t> oid_value;
        switch (v->type) {
        case ASN_COUNTER:
        case ASN_GAUGE:
            // Counters and gauges go to the board as plain integers. Time ticks keep their own
            // type, although their value is stored the same way.
            var.type = ASN_INTEGER;
            [[fallthrough]];
        case ASN_INTEGER:
        case ASN_TIMETICKS:
            // Net-SNMP holds the value in a long, while the record has four bytes for it. A
            // counter of 4294967295 keeps its 32 bits and reads as -1 when taken as signed.
            int_value = static_cast<int32_t>(*v->val.integer);
            value = &int_value;
            var.value_len = 4;
            break;
        case ASN_OCTET_STR:
            // The string is not copied here; value points into the pdu, which must stay alive
            // until put has run. The length comes from val_len, so zero bytes inside the string
            // are kept.
            value = v->val.string;
            var.value_len = static_cast<int32_t>(v->val_len);
            break;
        case ASN_OBJECT_ID:
            // val_len counts bytes, not arcs. With 8-byte oid elements, 56 bytes give 7 arcs,
            // which are narrowed to 4 bytes each and take 28 bytes in the record.
            for (size_t i = 0; i < v->val_len / sizeof(oid); ++i)
                oid_value.push_back(static_cast<int32_t>(v->val.objid[i]));
            value = oid_value.data();
            var.value_len = static_cast<int32_t>(4 * oid_value.size());
            break;
        default:
            // The variable still goes into the record with its type and OID, and is counted, so
            // the receiver must accept a value length of 0.
            var.value_len = 0;   // other types carry no value bytes
        }
        var.arc_count = static_cast<int32_t>(v->name_length);
        // The name is narrowed to 32-bit arcs like an OID value: a name of 12 arcs takes 48 bytes
        // in the record.
        std::vector<int32_t> arcs(v->name, v->name + v->name_length);
        // This order is the record's layout: the descriptor comes first because arc_count and
        // value_len tell a reader how many bytes follow. The first piece that does not fit ends
        // the build; a trap is not shortened to fit.
        if (!put(record, capacity, at, &var, sizeof var) ||
            !put(record, capacity, at, arcs.data(), 4 * arcs.size()) ||
            !put(record, capacity, at, value, static_cast<size_t>(var.value_len)))
            return -1;
        ++count;
    }
    // The head is filled last because the total length and the variable count are known only after
    // the loop.
    auto *head = reinterpret_cast<tqm_trap_record *>(record);
    head->hdr.length = static_cast<uint16_t>(at);
    head->hdr.command = TQM_CMD_TRAP;
    // In SNMPv1 the specific code has a meaning only with the enterprise-specific generic type, so
    // these two fields belong together.
    head->generic = SNMP_TRAP_ENTERPRISESPECIFIC;
    head->specific = trap;
    head->var_count = count;
    // Must equal the number of arcs in the array below. They are the prefix 1.3.6.1.4.1.30187
    // under which the rows of the MIB tables lie.
    head->enterprise_len = 7;
    static constexpr int32_t enterprise[7] = {1, 3, 6, 1, 4, 1, 30187};
    std::memcpy(head->enterprise, enterprise, sizeof enterprise);
    *length = at;
    return 0;
}

// Sends one trap to the board on a best-effort basis. Every failure is logged at most and nothing
// is returned, so the caller cannot tell whether the board got the trap. The record is built
// before the device is opened, so a trap that is too large never reaches the device.
void board_trap_copy(int32_t trap, const netsnmp_pdu *pdu)
{
    uint8_t record[TQM_PKT_MAX];
    // Goes in as the capacity of the record and comes back as the number of bytes to send.
    int length = sizeof record;
    if (tqm_trap_build(trap, pdu, record, &length) != 0) {
        agentlog_fprintf(stderr, "do_snmp_trap: tqm_trap_build() failed \n");
        return;
    }
    vsx::Platform &p = vsx::platform();
    int fd = p.open(BOARD_NODE, O_RDWR);
    if (fd < 0) {
        if (!g_open_failure_logged)
            agentlog_fprintf(stderr,
                             "do_snmp_trap: Open %s failed, traps will not be send over Remote Tessary Board.\n",
                             BOARD_NODE);
        g_open_failure_logged = true;
        return;
    }
    // One request: the peer manager only passes the trap on. Retrying,
    // recovering or resetting the board is the board agent's business.
    uint8_t reply[TQM_REPLY_HDR_LEN] = {};
    // Only the length bytes that were built are sent, not the whole buffer. A negative result
    // means that there is no reply to look at.
    if (tqm_sendpkt_once(fd, record, static_cast<size_t>(length), reply, sizeof reply) < 0) {
        agentlog_fprintf(stderr, "do_snmp_trap: send trap over Remote Tessary Board failed.\n");
    } else {
        tqm_reply_hdr h;
        // Copied into a header of its own because the byte array has no alignment guarantee for
        // the struct. TQM_REPLY_HDR_LEN must be at least sizeof h for this to stay inside the
        // array.
        std::memcpy(&h, reply, sizeof h);
        // Either sign is enough: an error reply code, or a non-zero error field under another
        // code.
        if (h.code == TQM_REPLY_ERROR || h.error != 0)
            agentlog_fprintf(stderr, "do_snmp_trap: Error Response received from Remote Tessary Board.\n");
    }
    // Reached after a failed send as well as after a reply, so the descriptor is released on each
    // path that opened it.
    p.close(fd);
}
