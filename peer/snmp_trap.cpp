// An agent's trap as SNMPv1 traps: one per trap sink of the SNMP master's
// configuration, carrying the system name, the trap flags and the values of
// the object items the agent named.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/utsname.h>
#include <vector>

#include "log.h"
#include "peer.h"
#include "router.h"
#include "snmp_glue.h"

namespace {

// Turns one trap record into SNMPv1 enterprise-specific traps, sent to the configured sinks in
// file order until one fails. do_snmp_trap() first settles the system name and the trap flags,
// which file-scope variables cache for later traps, then loads the object the record names. Each
// sink gets a fresh PDU with the name, the flags and the object's items, which add_item()
// translates from registry types to library variables. The name and flag lookups may open and
// close the one shared local session, so callers cannot keep it open across a trap.
const oid VSX_ENTERPRISE_OID[] = {1, 3, 6, 1, 4, 1, 30187};
const oid SYSNAME_OID[] = {1, 3, 6, 1, 2, 1, 1, 5};
const oid TRAP_FLAGS_OID[] = {1, 3, 6, 1, 4, 1, 30187, 11, 2, 11, 1};
constexpr char TRAP_FLAGS_GET[] = "1.3.6.1.4.1.30187.11.2.11.1.0";

// Empty until a name is found, then kept for the life of the process, so a later change of
// sysName.0 does not reach the traps.
std::string g_sysname;
bool g_flags_read = false;
int32_t g_trap_flags = 0;
bool g_no_sink_logged = false;

// The system name: the local SNMP master's sysName.0, else the node name,
// else the kernel's host name cut at its first ".".
bool find_sysname()
{
    if (!g_sysname.empty())
        return true;
    char buf[128];
    // One byte less than the buffer. The GET writes no terminating NUL, so the returned length
    // marks the end of the name.
    int32_t length = sizeof buf - 1;
    int error = 0;
    if (init_snmp_connection("127.0.0.1") == 0) {
        if (snmp_get_string("1.3.6.1.2.1.1.5.0", buf, &length, &error) == 0 && length > 0) {
            g_sysname.assign(buf, static_cast<size_t>(length));
        }
        close_snmp_connection();
        if (!g_sysname.empty())
            return true;
    }
    utsname u;
    if (uname(&u) == 0 && u.nodename[0] != '\0') {
        g_sysname = u.nodename;
        return true;
    }
    if (FILE *f = std::fopen("/proc/sys/kernel/hostname", "r")) {
        if (std::fgets(buf, sizeof buf, f) != nullptr) {
            // The cut also drops the newline that fgets() keeps: "host1.lab" and its newline
            // become "host1".
            buf[std::strcspn(buf, ".\n")] = '\0';
            g_sysname = buf;
        }
        std::fclose(f);
    }
    if (g_sysname.empty()) {
        agentlog_fprintf(stderr, "do_snmp_trap: cannot find sysName.0!\n");
        return false;
    }
    return true;
}

// The trap flags, read again at every trap until one read succeeds.
void read_trap_flags()
{
    if (g_flags_read)
        return;
    vdn_oid *request = vdn_make_oid_from_dot(TRAP_FLAGS_GET);
    if (request == nullptr)
        return;
    if (oid_in_mib_groups(request)) {
        vdn_mib_value *value = nullptr;
        if (get_mib_value(request, &value) == 0 && value != nullptr) {
            // An unsigned value is stored as its signed 32-bit reading, so 4294967295 becomes -1;
            // the flags later go out as INTEGER text.
            g_trap_flags = value->type == VDN_COUNTER_TYPE ? static_cast<int32_t>(value->unsigned_value)
                                                           : value->integer_value;
            g_flags_read = true;
        }
        vdn_free_mib_value(value);
    } else if (init_snmp_connection("127.0.0.1") == 0) {
        int32_t flags = 0;
        int error = 0;
        if (snmp_get_int(TRAP_FLAGS_GET, &flags, &error) == 0) {
            g_trap_flags = flags;
            g_flags_read = true;
        }
        close_snmp_connection();
    }
    vdn_free_oid(request);
}

// An object key from a trap: a file below the registry root.
bool safe_key(const std::string &key)
{
    // Refuses an empty key, an absolute path and ".." anywhere, even inside a name such as "a..b",
    // because the key is joined to the root as plain text.
    return !key.empty() && key[0] != '/' && key.find("..") == std::string::npos;
}

// The instance arcs of an object name: the trailing run of digits and "."
// from the name's first ".", at most six arcs.
std::vector<oid> instance_arcs(const char *name)
{
    std::vector<oid> arcs;
    const char *dot = std::strchr(name, '.');
    if (dot == nullptr)
        return arcs;
    // The whole tail is checked before parsing, so "port.3a" gives no arcs at all rather than 3.
    // This also keeps blanks and signs away from strtoul(), which would accept them.
    for (const char *p = dot; *p != '\0'; ++p)
        if (*p != '.' && (*p < '0' || *p > '9'))
            return arcs;   // not a numeric instance
    // "port.3.7" gives {3, 7}. An empty arc ends the run, so "port.3..7" gives {3}, and arcs after
    // the sixth are dropped.
    for (const char *p = dot; *p == '.' && arcs.size() < 6;) {
        char *end = nullptr;
        unsigned long v = std::strtoul(p + 1, &end, 10);
        if (end == p + 1)
            break;
        arcs.push_back(static_cast<oid>(v));
        p = end;
    }
    return arcs;
}

// Adds one item of the trap's object as a variable; false on a failure that
// ends the trap.
bool add_item(netsnmp_pdu *pdu, const obj_rec *obj, uint32_t index, const std::vector<oid> &instance, int32_t trap)
{
    const item_desc *item = &obj_items(obj)[index];
    char name[ITEM_NAME_MAX + 1];
    // The stored name may fill its field without a NUL, so it is copied whole and terminated in
    // the extra byte.
    std::memcpy(name, item->name, ITEM_NAME_MAX);
    name[ITEM_NAME_MAX] = '\0';
    uint8_t kind = 0;
    char *dotted = mib_dot_of_name(name, &kind);
    if (dotted == nullptr) {
        agentlog_fprintf(stderr, "do_snmp_trap: MIB %s NOT FOUND!\n", name);
        return false;
    }
    vdn_oid *base = vdn_make_oid_from_dot(dotted);
    if (base == nullptr) {
        agentlog_fprintf(stderr, "do_snmp_trap: vdn_make_oid_from_dot on %s failed!\n", dotted);
        std::free(dotted);
        return false;
    }
    std::free(dotted);
    std::vector<oid> var(base->arcs, base->arcs + base->count);
    vdn_free_oid(base);
    // Only a table column takes the object's instance arcs; another kind keeps the OID its name
    // translated to.
    if (kind == TABLE)
        var.insert(var.end(), instance.begin(), instance.end());
    if (var.size() > static_cast<size_t>(ROUTER_MAX_ARCS))
        var.resize(ROUTER_MAX_ARCS);

    const uint8_t *bytes = item_value(item);
    const char *value_text = reinterpret_cast<const char *>(bytes);
    uint32_t word = 0;
    // Copying needs no alignment of the value. An item shorter than four bytes leaves the rest of
    // word zero; a longer one gives its first four.
    std::memcpy(&word, bytes, item->size < 4 ? item->size : 4);
    std::string text;
    int rc = 0;
    switch (item->type) {
    case ITEM_STRING:
        text.assign(value_text, strnlen(value_text, item->size));
        if ((rc = snmp_add_var(pdu, var.data(), var.size(), 's', text.c_str())) != 0)
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_add_var call failed on STRING_TYPE MIB.\n");
        break;
    // Each byte becomes two hex digits, high half first: 0x0A 0xFF gives "0AFF", the form the
    // library parses for type 'x'.
    case ITEM_RAW: {
        static const char HEX[] = "0123456789ABCDEF";
        for (uint16_t b = 0; b < item->length; ++b) {
            text += HEX[bytes[b] >> 4];
            text += HEX[bytes[b] & 0xF];
        }
        if ((rc = snmp_add_var(pdu, var.data(), var.size(), 'x', text.c_str())) != 0)
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_add_var call failed on OID_TYPE MIB.\n");
        break;
    }
    case ITEM_OID:
        text.assign(value_text, strnlen(value_text, item->size));
        // The library gets a numeric OID: "enterprises.30187.1" becomes ".1.3.6.1.4.1.30187.1".
        // Text with another start goes through as it is.
        if (text.compare(0, 11, "enterprises") == 0)
            text.replace(0, 11, ".1.3.6.1.4.1");
        if ((rc = snmp_add_var(pdu, var.data(), var.size(), 'o', text.c_str())) != 0)
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_add_var call failed on OID_TYPE MIB.\n");
        break;
    case ITEM_UNSIGNED:
    case ITEM_SIGNED:
        // Both go as INTEGER of the item's 32 bits: an UNSIGNED value above
        // 2^31 - 1 as its signed reading, which the library takes (it
        // refuses an INTEGER text out of the signed range, and the whole
        // trap would be lost).
        text = std::to_string(static_cast<int32_t>(word));
        // An unsigned 4294967295, for example, arrives here as the text "-1".
        if ((rc = snmp_add_var(pdu, var.data(), var.size(), 'i', text.c_str())) != 0)
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_add_var call failed on (UN)SIGNED_TYPE MIB.\n");
        break;
    // An unknown type costs the trap just this variable: true lets the remaining items go on.
    default:
        agentlog_fprintf(stderr, "do_snmp_trap: info->type(%d) is not recognized, trap id = %d\n", item->type, trap);
        return true;
    }
    return rc == 0;
}

}  // namespace

// Returns 0 when the trap went to every sink or none is configured, else -1. The first failure
// ends the loop, so sinks before it already have the trap and later ones get nothing.
int do_snmp_trap(const trap_rec *rec, int)
{
    if (!find_sysname())
        return -1;
    read_trap_flags();
    find_community_string();
    char *default_community = default_trap_community();
    int sink_count = 0;
    char **hosts = nullptr;
    char **communities = nullptr;
    sink_count = trap_sinks(&sink_count, &hosts, &communities);
    int result = 0;
    // Having no sink counts as success and is logged once per process. Both arrays are null here,
    // so the default community is all there is to free.
    if (sink_count <= 0) {
        if (!g_no_sink_logged)
            agentlog_fprintf(stderr, "No trap destination (host) is defined in snmpd.conf\n");
        g_no_sink_logged = true;
        std::free(default_community);
        return 0;
    }

    // The object the trap reports on, when it names items.
    obj_rec *obj = nullptr;
    std::vector<oid> instance;
    const std::string key(rec->name, strnlen(rec->name, sizeof rec->name));
    if (rec->count > 0) {
        if (safe_key(key))
            obj = read_obj_file((std::string(VSX_REGISTRY_ROOT) + "/" + key).c_str());
        // Null after a refused key as well as after a failed read; either way no sink gets the
        // trap.
        if (obj == nullptr) {
            agentlog_fprintf(stderr, "do_snmp_trap: object: %s NOT FOUND!\n", key.c_str());
            result = -1;
        } else {
            instance = instance_arcs(obj->name);
        }
    }

    // A new PDU is built for each sink because a successful snmp_send() takes the PDU over and
    // frees it.
    for (int s = 0; s < sink_count && result == 0; ++s) {
        netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP);
        if (pdu == nullptr) {
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_pdu_create call returns NULL.\n");
            result = -1;
            break;
        }
        // snmp_free_pdu() frees the enterprise OID with the PDU, so it needs its own heap copy,
        // not the static array.
        pdu->enterprise = static_cast<oid *>(std::malloc(sizeof VSX_ENTERPRISE_OID));
        std::memcpy(pdu->enterprise, VSX_ENTERPRISE_OID, sizeof VSX_ENTERPRISE_OID);
        pdu->enterprise_length = OID_LENGTH(VSX_ENTERPRISE_OID);
        pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
        pdu->specific_type = rec->trap;
        pdu->time = get_uptime();
        in_addr_t self = get_myaddr();
        std::memcpy(pdu->agent_addr, &self, sizeof self);

        bool ok = true;
        if (snmp_add_var(pdu, SYSNAME_OID, OID_LENGTH(SYSNAME_OID), 's', g_sysname.c_str()) != 0) {
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_add_var call failed on sysName.\n");
            ok = false;
        }
        const std::string flags = std::to_string(g_trap_flags);
        if (ok && snmp_add_var(pdu, TRAP_FLAGS_OID, OID_LENGTH(TRAP_FLAGS_OID), 'i', flags.c_str()) != 0) {
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_add_var call failed on vdnHoTrapFlags.\n");
            ok = false;
        }
        for (uint32_t i = 0; ok && obj != nullptr && i < rec->count; ++i) {
            const int32_t index = rec->indices[i];
            // A bad index drops one variable, not the trap: with 5 items, -1 and 5 are skipped.
            if (index < 0 || static_cast<uint32_t>(index) >= obj->item_count)
                continue;   // not an item of the object
            ok = add_item(pdu, obj, static_cast<uint32_t>(index), instance, rec->trap);
        }
        if (!ok) {
            snmp_free_pdu(pdu);
            result = -1;
            break;
        }
        const char *community = communities[s] != nullptr ? communities[s] : default_community;
        netsnmp_session *session = snmp_open_trap_session(hosts[s], community);
        if (session == nullptr) {
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_open_trap_session() call failed.\n");
            snmp_free_pdu(pdu);
            result = -1;
            break;
        }
        // Done for the first sink alone, so at most once per trap, and before the send, after
        // which the PDU may already be freed.
        if (s == 0)
            board_trap_copy(rec->trap, pdu);
        // Zero means failure, and then the PDU is still the caller's to free.
        if (snmp_send(session, pdu) == 0) {
            agentlog_fprintf(stderr, "do_snmp_trap: snmp_send() call failed.\n");
            snmp_free_pdu(pdu);
            result = -1;
        }
        snmp_close(session);
    }

    free_obj(obj);
    for (int s = 0; s < sink_count; ++s) {
        std::free(hosts[s]);
        std::free(communities[s]);
    }
    std::free(hosts);
    std::free(communities);
    std::free(default_community);
    return result;
}
