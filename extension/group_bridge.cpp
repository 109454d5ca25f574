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

// False when no answer of a peer manager to a GETNEXT of name can be an
// object of group: the peer managers answer a GETNEXT of more than 8 arcs
// with an object of the request's own group (its arc 7) or an error.
bool could_answer_next(int group, const oid *name, size_t len)
{
    return len <= kGroupOidLen || name[kGroupOidLen - 1] == static_cast<oid>(group);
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

bool GroupBridge::serving() const
{
    for (const auto &[port, p] : ports_)
        if (p.active || !p.waiting.empty())
            return true;
    return false;
}

bool GroupBridge::changes_registrations(const PeerEvent &event) const
{
    const auto it = groups_.find(event.group);
    if (event.kind == PeerEvent::Register)
        return it == groups_.end();
    return it != groups_.end() && event.from_port == it->second.port;
}

void GroupBridge::apply_queued()
{
    if (!link_.has_events())
        return;
    if (!serving()) {
        while (link_.has_events())
            for (const PeerEvent &event : link_.take_events())
                apply(event);
        return;
    }
    // New ports of groups registered already, and unregistrations that are
    // ignored, are applied now; the others (a new group, a group's
    // unregistration) and every later event of their group stay queued, in
    // order, until no request is in flight.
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

void GroupBridge::on_readable()
{
    link_.receive_all([this](const router_msg &resp, int port) { on_response(resp, port); },
                      [this](const PeerEvent &event) { on_event(event); });
    apply_queued();
}

void GroupBridge::on_event(const PeerEvent &event)
{
    // The group registered again: its peer manager restarted (and lost the
    // request with its socket) or another one took it over. Either way no
    // answer is coming that is worth the wait. The registration is applied
    // afterwards, and the group's next request goes where it says.
    if (event.kind != PeerEvent::Register)
        return;
    for (auto &[port, p] : ports_)
        if (p.active && p.active->group == event.group) {
            settle(port, Outcome::Reregistered, nullptr);
            return;
        }
}

void GroupBridge::on_response(const router_msg &resp, int port)
{
    auto it = ports_.find(port);
    if (it == ports_.end() || !it->second.active) {
        agentlog_fprintf(stderr, "dropped a late response from port %d\n", port);
        return;
    }
    const router_msg &req = it->second.active->req;
    // The peer managers answer a GET or SET with the request's own OID (or
    // none, for an error); an answer to a request given up on is stale.
    if (req.req.code != ROUTER_GETNEXT && !echoes_oid(req, resp)) {
        agentlog_fprintf(stderr, "dropped a response from port %d that answers no request\n", port);
        return;
    }
    settle(port, Outcome::Answered, &resp);
}

GroupBridge::clock_type::time_point GroupBridge::next_deadline() const
{
    auto first = clock_type::time_point::max();
    for (const auto &[port, p] : ports_)
        if (p.active)
            first = std::min(first, p.deadline);
    return first;
}

void GroupBridge::expire(clock_type::time_point now)
{
    std::vector<int> late;
    for (const auto &[port, p] : ports_)
        if (p.active && p.deadline <= now)
            late.push_back(port);
    for (int port : late)
        settle(port, Outcome::TimedOut, nullptr);
}

bool GroupBridge::prepare(Job &job)
{
    while (job.next < job.varbinds.size()) {
        const netsnmp_variable_list *vb = job.varbinds[job.next]->requestvb;
        switch (job.mode) {
        case MODE_GET:
            // Within a GETNEXT that enters the group at its root, no object
            // is at the root itself: the GETNEXT is asked for at once.
            job.req = make_request(job.exact_first && vb->name_length == kGroupOidLen ? ROUTER_GETNEXT : ROUTER_GET,
                                   vb->name, vb->name_length);
            return true;
        case MODE_GETNEXT:
            // A longer OID is asked for by its first 30 arcs: no object of a
            // peer manager has more, so the next object after those is the
            // next one after the whole OID as well.
            job.req = make_request(ROUTER_GETNEXT, vb->name, vb->name_length);
            return true;
        case MODE_SET_RESERVE2:
            job.req = make_request(ROUTER_SET, vb->name, vb->name_length);
            encode_set(vb, job.req);
            return true;
        default:   // FREE and UNDO
            job.req = make_request(ROUTER_SET_CANCEL, vb->name, vb->name_length);
            return true;
        }
    }
    return false;
}

void GroupBridge::pump(int port)
{
    Port &p = ports_[port];
    while (!p.active && !p.waiting.empty()) {
        std::unique_ptr<Job> job = std::move(p.waiting.front());
        p.waiting.pop_front();
        const auto g = groups_.find(job->group);
        if (g == groups_.end() || !prepare(*job)) {
            // Unregistered meanwhile, nothing answers; or nothing left to ask.
            finish(std::move(job));
            continue;
        }
        if (g->second.port != port) {
            // The group moved to another peer manager before its turn came.
            const int to = g->second.port;
            ports_[to].waiting.push_back(std::move(job));
            pump(to);
            continue;
        }
        send_active(port, std::move(job));
        return;
    }
}

void GroupBridge::send_active(int port, std::unique_ptr<Job> job)
{
    Port &p = ports_[port];
    const bool sent = link_.send(port, job->req);
    p.deadline = clock_type::now() + kAnswerLimit;
    p.active = std::move(job);
    if (!sent)
        settle(port, Outcome::SendFailed, nullptr);
}

void GroupBridge::settle(int port, Outcome out, const router_msg *resp)
{
    Port &p = ports_[port];
    std::unique_ptr<Job> job = std::move(p.active);
    if (!job)
        return;
    const bool go_on = take(*job, out, resp);
    if (go_on && job->again) {
        // The same varbind is asked for once more, as a GETNEXT.
        job->again = false;
        send_active(port, std::move(job));
        return;
    }
    if (go_on && ++job->next < job->varbinds.size() && groups_.count(job->group) != 0 &&
        groups_[job->group].port == port && prepare(*job)) {
        // The job's next varbind is asked for at once: a job keeps its
        // place at its peer manager until it is done.
        send_active(port, std::move(job));
        return;
    }
    if (go_on && job->next < job->varbinds.size()) {
        // The group moved or went meanwhile: the rest waits for its turn.
        p.waiting.push_front(std::move(job));
    } else {
        finish(std::move(job));
    }
    pump(port);
}

bool GroupBridge::take(Job &job, Outcome out, const router_msg *resp)
{
    if (netsnmp_handler_check_cache(job.cache) == nullptr)
        return false;   // snmpd gave the request up: nothing to answer
    netsnmp_agent_request_info *reqinfo = job.cache->reqinfo;
    netsnmp_request_info *r = job.varbinds[job.next];
    netsnmp_variable_list *vb = r->requestvb;
    const int group = job.group;
    const router_msg &req = job.req;
    auto git = groups_.find(group);
    if (out == Outcome::Gone || git == groups_.end()) {
        netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        return false;
    }
    Group &g = git->second;
    switch (out) {
    case Outcome::Answered:
        g.unresponsive = false;
        break;
    case Outcome::TimedOut:
        g.unresponsive = true;
        agentlog_fprintf(stderr, "group %d: no answer from %s (port %d) to %s %s within %lld s\n", group,
                         g.app.c_str(), g.port, mode_name(req.req.code), arcs_text(req).c_str(),
                         static_cast<long long>(kAnswerLimit.count() / 1000));
        break;
    case Outcome::Reregistered:
        // Not a fault of the group's: the registration is applied right
        // after, and the next request goes where it says.
        agentlog_fprintf(stderr,
                         "group %d: registered again while waiting for %s (port %d) to answer %s %s; the request "
                         "fails\n",
                         group, g.app.c_str(), g.port, mode_name(req.req.code), arcs_text(req).c_str());
        break;
    default:
        break;
    }

    if (job.mode == MODE_SET_FREE || job.mode == MODE_SET_UNDO)
        return false;   // the cancel is sent once; its outcome changes nothing
    if (out != Outcome::Answered) {
        netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        return false;
    }
    switch (job.req.req.code) {
    case ROUTER_GET: {
        // Within a GETNEXT, snmpd asks for the start of the group's range
        // itself first; a varbind left as it is goes on as a GETNEXT.
        Value v;
        if (job.exact_first && (resp->req.value_type == ROUTER_VAL_ERROR || !decode_value(*resp, v))) {
            job.req = make_request(ROUTER_GETNEXT, vb->name, vb->name_length);
            job.again = true;
            return true;
        }
        if (resp->req.value_type == ROUTER_VAL_ERROR) {
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            return true;
        }
        if (!decode_value(*resp, v)) {
            agentlog_fprintf(stderr, "group %d: unusable answer to GET %s (value type %d, data length %d)\n", group,
                             oid_text(vb->name, vb->name_length).c_str(), resp->req.value_type,
                             resp->req.data_length);
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            return true;
        }
        snmp_set_var_typed_value(vb, v.type, v.ptr, v.len);
        return true;
    }
    case ROUTER_GETNEXT: {
        // An error is the end of the group: the varbind stays as it is and the
        // agent goes on with the next subtree. The GET of a range's start is
        // over once snmpd has its answer, so that one says so itself.
        if (job.exact_first)
            snmp_set_var_typed_value(vb, SNMP_ENDOFMIBVIEW, nullptr, 0);
        if (resp->req.value_type == ROUTER_VAL_ERROR)
            return true;
        const int32_t n = resp->req.arc_count;
        if (n < 1 || n > ROUTER_MAX_ARCS) {
            agentlog_fprintf(stderr, "group %d: answer to GETNEXT %s has %d arcs; taken as the group's end\n", group,
                             oid_text(vb->name, vb->name_length).c_str(), n);
            return true;
        }
        oid next[ROUTER_MAX_ARCS];
        for (int32_t i = 0; i < n; ++i)
            next[i] = resp->req.arcs[i];
        const size_t next_len = static_cast<size_t>(n);
        // A next object beyond the group is its end (a peer manager serving
        // several groups may answer with the next group's first object); one
        // that is not past the request is a fault of the peer manager's.
        oid root[kGroupOidLen];
        std::copy(std::begin(kEnterprise), std::end(kEnterprise), root);
        root[kGroupOidLen - 1] = static_cast<oid>(group);
        const bool in_group = next_len > kGroupOidLen && snmp_oid_compare(next, kGroupOidLen, root, kGroupOidLen) == 0;
        if (!in_group)
            return true;
        if (snmp_oid_compare(next, next_len, vb->name, vb->name_length) <= 0) {
            agentlog_fprintf(stderr, "group %d: answer %s to GETNEXT %s does not go forward; taken as the group's end\n",
                             group, oid_text(next, next_len).c_str(), oid_text(vb->name, vb->name_length).c_str());
            return true;
        }
        Value v;
        if (!decode_value(*resp, v)) {
            agentlog_fprintf(stderr,
                             "group %d: unusable answer %s to GETNEXT (value type %d, data length %d); taken as "
                             "the group's end\n",
                             group, oid_text(next, next_len).c_str(), resp->req.value_type, resp->req.data_length);
            return true;
        }
        snmp_set_var_objid(vb, next, next_len);
        snmp_set_var_typed_value(vb, v.type, v.ptr, v.len);
        return true;
    }
    case ROUTER_SET:
        if (resp->req.value_type == ROUTER_VAL_ERROR) {
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
            return false;
        }
        netsnmp_request_add_list_data(r, netsnmp_create_data_list(kForwardedTag, &g_forwarded_mark, nullptr));
        return true;
    default:
        return false;
    }
}

void GroupBridge::finish(std::unique_ptr<Job> job)
{
    if (netsnmp_handler_check_cache(job->cache) != nullptr)
        for (netsnmp_request_info *r : job->varbinds)
            r->delegated = 0;
    netsnmp_free_delegated_cache(job->cache);
}

bool GroupBridge::check_set(netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests)
{
    // Only what the message cannot carry is refused here; the peer manager
    // decides the rest in the next phase.
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        netsnmp_variable_list *vb = r->requestvb;
        router_msg req = make_request(ROUTER_SET, vb->name, vb->name_length);
        const int err = vb->name_length > ROUTER_MAX_ARCS ? SNMP_ERR_NOTWRITABLE : encode_set(vb, req);
        if (err != SNMP_ERR_NOERROR) {
            netsnmp_set_request_error(reqinfo, r, err);
            return false;
        }
    }
    return true;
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

    auto job = std::make_unique<Job>();
    job->group = group;
    job->mode = reqinfo->mode;
    job->exact_first = reqinfo->mode == MODE_GET && reqinfo->asp != nullptr && reqinfo->asp->pdu != nullptr &&
                       (reqinfo->asp->pdu->command == SNMP_MSG_GETNEXT || reqinfo->asp->pdu->command == SNMP_MSG_GETBULK);
    switch (reqinfo->mode) {
    case MODE_GET:
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
            if (r->processed)
                continue;
            // The message carries at most 30 arcs; the peer managers have no
            // object with more.
            if (r->requestvb->name_length > ROUTER_MAX_ARCS) {
                netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
                continue;
            }
            job->varbinds.push_back(r);
        }
        break;
    case MODE_GETNEXT:
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
            if (r->processed)
                continue;
            // A GETNEXT that found nothing in its own group is offered to
            // every later subtree with the same OID. A peer manager answers
            // an OID of more than 8 arcs only with an object of that OID's
            // group, and only an object of this group is taken here: for an
            // OID of another group this group has nothing, and the peer
            // manager is not asked.
            if (!could_answer_next(group, r->requestvb->name, r->requestvb->name_length))
                continue;
            job->varbinds.push_back(r);
        }
        break;
    case MODE_SET_RESERVE1:
        self->check_set(reqinfo, requests);
        return SNMP_ERR_NOERROR;
    case MODE_SET_RESERVE2:
        // The peer manager checks and commits in one request, so the SET is
        // forwarded here, where a refusal still fails the whole SET.
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next)
            job->varbinds.push_back(r);
        break;
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        // The SET failed after the peer manager took part of it: tell it to
        // drop what it still holds. A peer manager that just failed to answer
        // is not waited for again.
        if (g.unresponsive)
            return SNMP_ERR_NOERROR;
        for (netsnmp_request_info *r = requests; r != nullptr; r = r->next)
            if (netsnmp_request_get_list_data(r, kForwardedTag) != nullptr) {
                job->varbinds.push_back(r);
                break;
            }
        break;
    default:   // ACTION and COMMIT: the peer manager has done it all already
        return SNMP_ERR_NOERROR;
    }
    if (job->varbinds.empty())
        return SNMP_ERR_NOERROR;
    job->cache = netsnmp_create_delegated_cache(handler, reg, reqinfo, requests, nullptr);
    if (job->cache == nullptr) {
        agentlog_fprintf(stderr, "group %d: out of memory for a request\n", group);
        return SNMP_ERR_GENERR;
    }
    for (netsnmp_request_info *r : job->varbinds)
        r->delegated = 1;
    const int port = g.port;
    self->ports_[port].waiting.push_back(std::move(job));
    self->pump(port);
    return SNMP_ERR_NOERROR;
}
