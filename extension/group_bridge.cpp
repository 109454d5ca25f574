#include "group_bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "log.h"

namespace {

// 1.3.6.1.4.1.30187, the enterprise the groups hang under.
constexpr oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 30187};
constexpr size_t kGroupOidLen = OID_LENGTH(kEnterprise) + 1;

// Marks a SET varbind the peer manager accepted, so that a SET that fails
// later is cancelled with it.
constexpr char kForwardedTag[] = "vsx_forwarded";
char g_forwarded_mark;

std::string oid_text(const oid *name, size_t len)
{
    std::string text;
    for (size_t i = 0; i < len; ++i)
        text += (i ? "." : "") + std::to_string(name[i]);
    return text;
}

std::string arcs_text(const router_msg &msg)
{
    std::string text;
    const int32_t n = std::clamp<int32_t>(msg.req.arc_count, 0, ROUTER_MAX_ARCS);
    for (int32_t i = 0; i < n; ++i)
        text += (i ? "." : "") + std::to_string(msg.req.arcs[i]);
    return text;
}

router_msg make_request(int32_t code, const oid *name, size_t len)
{
    router_msg req;
    std::memset(&req, 0, sizeof req);
    req.type = ROUTER_REQUEST;
    req.req.code = code;
    len = std::min<size_t>(len, ROUTER_MAX_ARCS);
    for (size_t i = 0; i < len; ++i)
        req.req.arcs[i] = static_cast<uint32_t>(name[i]);
    req.req.arc_count = static_cast<int32_t>(len);
    return req;
}

// True when resp answers req: the peer managers answer a GET or SET with the
// request's own OID, or with no OID at all for an error.
bool echoes_oid(const router_msg &req, const router_msg &resp)
{
    const int32_t n = resp.req.arc_count;
    if (n == 0)
        return true;
    return n == req.req.arc_count && std::memcmp(resp.req.arcs, req.req.arcs, sizeof resp.req.arcs[0] * n) == 0;
}

// A value taken from a response, ready for a varbind.
struct Value {
    u_char type = ASN_NULL;
    long integer = 0;
    uint8_t bytes[ROUTER_MAX_DATA];
    oid arcs[ROUTER_MAX_OID_VALUE_ARCS];
    const void *ptr = nullptr;
    size_t len = 0;
};

// Reads the value of a response; false when it carries none that fits.
bool decode_value(const router_msg &resp, Value &v)
{
    const int32_t len = resp.req.data_length;
    switch (resp.req.value_type) {
    case ROUTER_VAL_INTEGER:
        v.type = ASN_INTEGER;
        v.integer = resp.req.value;
        break;
    case ROUTER_VAL_COUNTER:
        v.type = ASN_COUNTER;
        v.integer = static_cast<long>(static_cast<uint32_t>(resp.req.value));
        break;
    case 8:   // an unsigned number; the peer managers do not send it today
        v.type = ASN_GAUGE;
        v.integer = static_cast<long>(static_cast<uint32_t>(resp.req.value));
        break;
    case ROUTER_VAL_STRING:
        if (len < 0 || len > ROUTER_MAX_DATA)
            return false;
        v.type = ASN_OCTET_STR;
        std::memcpy(v.bytes, resp.req.data, static_cast<size_t>(len));
        v.ptr = v.bytes;
        v.len = static_cast<size_t>(len);
        return true;
    case ROUTER_VAL_IPADDRESS:
        if (len != 4)
            return false;
        v.type = ASN_IPADDRESS;
        std::memcpy(v.bytes, resp.req.data, 4);
        v.ptr = v.bytes;
        v.len = 4;
        return true;
    case ROUTER_VAL_OID: {
        if (len <= 0 || len > ROUTER_MAX_DATA || len % 4 != 0)
            return false;
        const size_t n = static_cast<size_t>(len) / 4;
        for (size_t i = 0; i < n; ++i) {
            int32_t arc;
            std::memcpy(&arc, resp.req.data + 4 * i, sizeof arc);
            v.arcs[i] = static_cast<uint32_t>(arc);
        }
        v.type = ASN_OBJECT_ID;
        v.ptr = v.arcs;
        v.len = n * sizeof(oid);
        return true;
    }
    default:
        return false;
    }
    v.ptr = &v.integer;
    v.len = sizeof v.integer;
    return true;
}

// Puts the new value of a SET into req. Returns SNMP_ERR_NOERROR or the
// error to answer without asking the peer manager.
int encode_set(const netsnmp_variable_list *vb, router_msg &req)
{
    switch (vb->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        if (vb->val.integer == nullptr)
            return SNMP_ERR_WRONGTYPE;
        // The value goes in its field and, for peer managers that take the
        // bytes of every SET from the data, as 4 data bytes too.
        const int32_t value = static_cast<int32_t>(*vb->val.integer);
        req.req.value = value;
        std::memcpy(req.req.data, &value, sizeof value);
        req.req.data_length = sizeof value;
        return SNMP_ERR_NOERROR;
    }
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
        if (vb->val_len > ROUTER_MAX_DATA)
            return SNMP_ERR_WRONGLENGTH;
        if (vb->type == ASN_IPADDRESS && vb->val_len != 4)
            return SNMP_ERR_WRONGLENGTH;
        if (vb->val_len > 0)
            std::memcpy(req.req.data, vb->val.string, vb->val_len);
        req.req.data_length = static_cast<int32_t>(vb->val_len);
        return SNMP_ERR_NOERROR;
    case ASN_OBJECT_ID: {
        const size_t n = vb->val_len / sizeof(oid);
        if (n > ROUTER_MAX_OID_VALUE_ARCS)
            return SNMP_ERR_WRONGLENGTH;
        for (size_t i = 0; i < n; ++i) {
            if (vb->val.objid[i] > UINT32_MAX)
                return SNMP_ERR_WRONGVALUE;
            const int32_t arc = static_cast<int32_t>(static_cast<uint32_t>(vb->val.objid[i]));
            std::memcpy(req.req.data + 4 * i, &arc, sizeof arc);
        }
        req.req.data_length = static_cast<int32_t>(4 * n);
        return SNMP_ERR_NOERROR;
    }
    default:
        return SNMP_ERR_WRONGTYPE;
    }
}

const char *mode_name(int code)
{
    switch (code) {
    case ROUTER_GET:
        return "GET";
    case ROUTER_GETNEXT:
        return "GETNEXT";
    case ROUTER_SET:
        return "SET";
    case ROUTER_SET_CANCEL:
        return "SET_CANCEL";
    default:
        return "request";
    }
}

}  // namespace

void GroupBridge::apply(const PeerEvent &event)
{
    const int group = event.group;
    const std::string app = printable(event.app);
    auto it = groups_.find(group);
    if (event.kind == PeerEvent::Unregister) {
        if (it == groups_.end()) {
            agentlog_fprintf(stderr, "unregistration of group %d, which is not registered\n", group);
            return;
        }
        const Group &g = it->second;
        // Only the peer manager that serves the group takes it away; one that
        // lost the group to another port leaves it alone.
        if (event.from_port != g.port) {
            agentlog_fprintf(stderr, "ignored an unregistration of group %d from port %d: it is served at port %d\n",
                             group, event.from_port, g.port);
            return;
        }
        // The registry owns the registration and frees it here.
        int rc = netsnmp_unregister_handler(g.reg);
        agentlog_fprintf(stderr, "unregistered group %d (%s, pid %d, port %d)%s\n", group, g.app.c_str(), g.pid,
                         g.port, rc == MIB_UNREGISTERED_OK ? "" : " (snmpd did not have it)");
        groups_.erase(it);
        return;
    }

    if (it != groups_.end()) {
        Group &g = it->second;
        const int old_port = g.port;
        g.port = event.port;
        g.pid = event.pid;
        g.app = app;
        g.unresponsive = false;
        if (old_port != event.port)
            agentlog_fprintf(stderr, "group %d registered again by %s (pid %d) at port %d (was port %d)\n", group,
                             app.c_str(), event.pid, event.port, old_port);
        else
            agentlog_fprintf(stderr, "group %d registered again by %s (pid %d) at port %d\n", group, app.c_str(),
                             event.pid, event.port);
        return;
    }

    oid root[kGroupOidLen];
    std::copy(std::begin(kEnterprise), std::end(kEnterprise), root);
    root[kGroupOidLen - 1] = static_cast<oid>(group);
    const std::string name = "vsx_group_" + std::to_string(group);
    netsnmp_handler_registration *reg =
        netsnmp_create_handler_registration(name.c_str(), serve, root, kGroupOidLen, HANDLER_CAN_RWRITE);
    if (reg == nullptr) {
        agentlog_fprintf(stderr, "cannot register group %d: out of memory\n", group);
        return;
    }
    reg->handler->myvoid = this;
    // On failure the registry frees reg.
    const int rc = netsnmp_register_handler(reg);
    if (rc != MIB_REGISTERED_OK) {
        agentlog_fprintf(stderr, "cannot register group %d for %s (pid %d): error %d\n", group, app.c_str(),
                         event.pid, rc);
        return;
    }
    Group g;
    g.port = event.port;
    g.pid = event.pid;
    g.app = app;
    g.reg = reg;
    groups_[group] = g;
    agentlog_fprintf(stderr, "registered group %d (%s) for %s (pid %d) at port %d\n", group,
                     oid_text(root, kGroupOidLen).c_str(), app.c_str(), event.pid, event.port);
}

void GroupBridge::apply_queued()
{
    while (link_.has_events())
        for (const PeerEvent &event : link_.take_events())
            apply(event);
}

bool GroupBridge::changes_registrations(const PeerEvent &event) const
{
    const auto it = groups_.find(event.group);
    if (event.kind == PeerEvent::Register)
        return it == groups_.end();
    return it != groups_.end() && event.from_port == it->second.port;
}

void GroupBridge::apply_queued_while_serving()
{
    std::deque<PeerEvent> kept;
    std::set<int> held;   // groups with an event kept: their later ones wait too
    for (PeerEvent &event : link_.take_events()) {
        if (held.count(event.group) != 0 || changes_registrations(event)) {
            held.insert(event.group);
            kept.push_back(std::move(event));
        } else {
            apply(event);
        }
    }
    link_.put_back(std::move(kept));
}

PeerLink::Outcome GroupBridge::ask(int group, Group &g, const router_msg &req, router_msg &resp)
{
    // A peer manager that registered again since the last request is asked
    // at its new port. apply_queued_while_serving only changes entries of
    // groups_, so g stays valid.
    link_.drain();
    apply_queued_while_serving();
    const int32_t code = req.req.code;
    auto is_answer = [&req, code](const router_msg &m) { return code == ROUTER_GETNEXT || echoes_oid(req, m); };
    const PeerLink::Outcome out = link_.exchange(group, g.port, req, resp, kAnswerLimit, is_answer);
    switch (out) {
    case PeerLink::Outcome::Answered:
        g.unresponsive = false;
        break;
    case PeerLink::Outcome::TimedOut:
        g.unresponsive = true;
        agentlog_fprintf(stderr, "group %d: no answer from %s (port %d) to %s %s within %lld s\n", group,
                         g.app.c_str(), g.port, mode_name(code), arcs_text(req).c_str(),
                         static_cast<long long>(kAnswerLimit.count() / 1000));
        break;
    case PeerLink::Outcome::Reregistered:
        // Not a fault of the group's: the registration is applied before the
        // next request (here or in the main loop), which goes where it says.
        agentlog_fprintf(stderr,
                         "group %d: registered again while waiting for %s (port %d) to answer %s %s; the request "
                         "fails\n",
                         group, g.app.c_str(), g.port, mode_name(code), arcs_text(req).c_str());
        break;
    case PeerLink::Outcome::Stopped:
    case PeerLink::Outcome::SendFailed:
        break;
    }
    return out;
}

int GroupBridge::serve(netsnmp_mib_handler *handler, netsnmp_handler_registration *reg,
                       netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    auto *self = static_cast<GroupBridge *>(handler->myvoid);
    if (self == nullptr || reg->rootoid_len != kGroupOidLen)
        return SNMP_ERR_GENERR;
    const int group = static_cast<int>(reg->rootoid[kGroupOidLen - 1]);
    auto it = self->groups_.find(group);
    if (it == self->groups_.end())
        return SNMP_ERR_NOERROR;   // being unregistered: nothing answers
    Group &g = it->second;
    switch (reqinfo->mode) {
    case MODE_GET:
        self->serve_get(group, g, reqinfo, requests);
        break;
    case MODE_GETNEXT:
        self->serve_getnext(group, g, reqinfo, requests);
        break;
    default:
        self->serve_set(group, g, reqinfo, requests);
        break;
    }
    return SNMP_ERR_NOERROR;
}

void GroupBridge::serve_get(int group, Group &g, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        netsnmp_variable_list *vb = r->requestvb;
        // The message carries at most 30 arcs; the peer managers have no
        // object with more.
        if (vb->name_length > ROUTER_MAX_ARCS) {
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        const router_msg req = make_request(ROUTER_GET, vb->name, vb->name_length);
        router_msg resp;
        if (ask(group, g, req, resp) != PeerLink::Outcome::Answered) {
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
            return;
        }
        if (resp.req.value_type == ROUTER_VAL_ERROR) {
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        Value v;
        if (!decode_value(resp, v)) {
            agentlog_fprintf(stderr, "group %d: unusable answer to GET %s (value type %d, data length %d)\n", group,
                             oid_text(vb->name, vb->name_length).c_str(), resp.req.value_type,
                             resp.req.data_length);
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        snmp_set_var_typed_value(vb, v.type, v.ptr, v.len);
    }
}

void GroupBridge::serve_getnext(int group, Group &g, netsnmp_agent_request_info *reqinfo,
                                netsnmp_request_info *requests)
{
    const netsnmp_handler_registration *reg = g.reg;
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        netsnmp_variable_list *vb = r->requestvb;
        // A longer OID is asked for by its first 30 arcs: no object of a peer
        // manager has more, so the next object after those is the next one
        // after the whole OID as well.
        const router_msg req = make_request(ROUTER_GETNEXT, vb->name, vb->name_length);
        router_msg resp;
        if (ask(group, g, req, resp) != PeerLink::Outcome::Answered) {
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
            return;
        }
        // An error is the end of the group: the varbind stays as it is and the
        // agent goes on with the next subtree.
        if (resp.req.value_type == ROUTER_VAL_ERROR)
            continue;
        const int32_t n = resp.req.arc_count;
        if (n < 1 || n > ROUTER_MAX_ARCS) {
            agentlog_fprintf(stderr, "group %d: answer to GETNEXT %s has %d arcs; taken as the group's end\n", group,
                             oid_text(vb->name, vb->name_length).c_str(), n);
            continue;
        }
        oid next[ROUTER_MAX_ARCS];
        for (int32_t i = 0; i < n; ++i)
            next[i] = resp.req.arcs[i];
        const size_t next_len = static_cast<size_t>(n);
        // A next object beyond the group is its end (a peer manager serving
        // several groups may answer with the next group's first object); one
        // that is not past the request is a fault of the peer manager's.
        const bool in_group = next_len > reg->rootoid_len &&
                              snmp_oid_compare(next, reg->rootoid_len, reg->rootoid, reg->rootoid_len) == 0;
        if (!in_group)
            continue;
        if (snmp_oid_compare(next, next_len, vb->name, vb->name_length) <= 0) {
            agentlog_fprintf(stderr, "group %d: answer %s to GETNEXT %s does not go forward; taken as the group's end\n",
                             group, oid_text(next, next_len).c_str(), oid_text(vb->name, vb->name_length).c_str());
            continue;
        }
        Value v;
        if (!decode_value(resp, v)) {
            agentlog_fprintf(stderr,
                             "group %d: unusable answer %s to GETNEXT (value type %d, data length %d); taken as "
                             "the group's end\n",
                             group, oid_text(next, next_len).c_str(), resp.req.value_type, resp.req.data_length);
            continue;
        }
        snmp_set_var_objid(vb, next, next_len);
        snmp_set_var_typed_value(vb, v.type, v.ptr, v.len);
    }
}

void GroupBridge::serve_set(int group, Group &g, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
        // Only what the message cannot carry is refused here; the peer
        // manager decides the rest in the next phase.
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
            netsnmp_variable_list *vb = r->requestvb;
            router_msg req = make_request(ROUTER_SET, vb->name, vb->name_length);
            const int err = vb->name_length > ROUTER_MAX_ARCS ? SNMP_ERR_NOTWRITABLE : encode_set(vb, req);
            if (err != SNMP_ERR_NOERROR) {
                netsnmp_set_request_error(reqinfo, r, err);
                return;
            }
        }
        break;
    case MODE_SET_RESERVE2:
        // The peer manager checks and commits in one request, so the SET is
        // forwarded here, where a refusal still fails the whole SET.
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
            netsnmp_variable_list *vb = r->requestvb;
            router_msg req = make_request(ROUTER_SET, vb->name, vb->name_length);
            encode_set(vb, req);
            router_msg resp;
            if (ask(group, g, req, resp) != PeerLink::Outcome::Answered) {
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
                return;
            }
            if (resp.req.value_type == ROUTER_VAL_ERROR) {
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
                return;
            }
            netsnmp_request_add_list_data(r, netsnmp_create_data_list(kForwardedTag, &g_forwarded_mark, nullptr));
        }
        break;
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        // The SET failed after the peer manager took part of it: tell it to
        // drop what it still holds. A peer manager that just failed to answer
        // is not waited for again.
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
            if (netsnmp_request_get_list_data(r, kForwardedTag) == nullptr)
                continue;
            if (!g.unresponsive) {
                const router_msg req = make_request(ROUTER_SET_CANCEL, r->requestvb->name, r->requestvb->name_length);
                router_msg resp;
                ask(group, g, req, resp);
            }
            break;
        }
        break;
    default:   // ACTION and COMMIT: the peer manager has done it all already
        break;
    }
}
