// GET, GETNEXT and SET requests from the SNMP master's extension: values from
// the registry files, the revision and condition objects from the build's
// group table, SETs forwarded to the owning agent. Runs in the request thread,
// one request at a time; every request gets exactly one response.
#include <cstdlib>
#include <cstring>
#include <string>

#include "log.h"
#include "peer.h"
#include "queue.h"
#include "router.h"

namespace {

constexpr uint32_t ENTERPRISE[] = {1, 3, 6, 1, 4, 1, 30187};

// The value of the previous request, freed when the next one starts.
vdn_mib_value *g_value = nullptr;
// MAIL_SET messages that passed the check and wait for their commit.
queue_node *g_pending_sets = nullptr;

struct pending_set {
    int length;
    int32_t owner;
    uint8_t *bytes;   // the whole message, length + 4 bytes
};

vdn_mib_value *integer_value(int32_t v)
{
    vdn_mib_value *value = vdn_new_mib_value();
    if (value != nullptr) {
        value->type = VDN_INTEGER_TYPE;
        value->integer_value = v;
    }
    return value;
}

// g.1.k.0 under the enterprise arc.
vdn_oid *revision_oid(int32_t group, int32_t k)
{
    int32_t arcs[11];
    for (int i = 0; i < 7; ++i)
        arcs[i] = static_cast<int32_t>(ENTERPRISE[i]);
    arcs[7] = group;
    arcs[8] = 1;
    arcs[9] = k;
    arcs[10] = 0;
    return vdn_make_oid_from_array(arcs, 11);
}

int32_t revision_value(int32_t group, uint32_t which)
{
    switch (which) {
    case 1: return mib_rev_major(group);
    case 2: return mib_rev_minor(group);
    case 3: return mib_condition(group);
    default: return -1;
    }
}

// GET of g.1.1.0, g.1.2.0 or g.1.3.0 (never group 9) from the group table.
int get_revision(const vdn_oid *request, vdn_mib_value **value)
{
    if (request->count != 11 || request->arcs[8] != 1 || request->arcs[10] != 0 || request->arcs[7] == 9)
        return -1;
    const int32_t group = static_cast<int32_t>(request->arcs[7]);
    const uint32_t which = request->arcs[9];
    if (which < 1 || which > 3 || mib_rev_major(group) == -1)
        return -1;   // not a revision object of a group this family serves
    *value = integer_value(revision_value(group, which));
    return *value != nullptr ? 0 : -1;
}

// The revision or condition object after the request, if any.
int next_revision(const vdn_oid *request, vdn_mib_value **value, vdn_oid **next)
{
    static vdn_oid *smallest = nullptr;
    static vdn_oid *largest = nullptr;
    if (smallest == nullptr) {
        smallest = revision_oid(mib_first_group(), 1);
        if (smallest == nullptr) {
            agentlog_fprintf(stderr, "is_there_next_mib_revision_or_condition: create smallest_oid %s failed\n",
                             "1.3.6.1.4.1.30187.f.1.1.0");
            return -1;
        }
    }
    if (largest == nullptr) {
        largest = revision_oid(mib_last_group(), 3);
        if (largest == nullptr) {
            agentlog_fprintf(stderr, "is_there_next_mib_revision_or_condition: create largest_oid %s failed\n",
                             "1.3.6.1.4.1.30187.l.1.3.0");
            return -1;
        }
    }
    if (vdn_compare_oid(request, largest) >= 0)
        return -1;

    vdn_oid *found = nullptr;
    if (vdn_compare_oid(request, smallest) < 0) {
        found = vdn_copy_oid(smallest);
    } else {
        int32_t group = static_cast<int32_t>(request->arcs[7]);
        // A group this family does not serve has no revision objects: go on
        // to the next group that it serves.
        if (mib_rev_major(group) == -1)
            group = mib_next_group(group);
        else {
            for (int32_t k = 1; k <= 3 && found == nullptr; ++k) {
                vdn_oid *candidate = revision_oid(group, k);
                if (candidate == nullptr)
                    return -1;
                if (vdn_compare_oid(candidate, request) > 0)
                    found = candidate;
                else
                    vdn_free_oid(candidate);
            }
            if (found == nullptr)
                group = mib_next_group(group);
        }
        if (found == nullptr) {
            if (group == -1)
                return -1;
            found = revision_oid(group, 1);
        }
    }
    if (found == nullptr)
        return -1;
    if (found->arcs[7] == 9) {   // the board's group answers its own revision objects
        vdn_free_oid(found);
        return -1;
    }
    *value = integer_value(revision_value(static_cast<int32_t>(found->arcs[7]), found->arcs[9]));
    if (*value == nullptr) {
        vdn_free_oid(found);
        return -1;
    }
    *next = found;
    return 0;
}

// The response for a value: router value type, integer and data.
bool respond_value(const vdn_oid *oid, const vdn_mib_value *value)
{
    uint8_t data[ROUTER_MAX_DATA];
    switch (value->type) {
    case VDN_INTEGER_TYPE:
        router_respond(oid->arcs, oid->count, 0, ROUTER_VAL_INTEGER, value->integer_value, nullptr, 4);
        return true;
    case VDN_COUNTER_TYPE:
        router_respond(oid->arcs, oid->count, 0, ROUTER_VAL_COUNTER, static_cast<int32_t>(value->unsigned_value),
                       nullptr, 4);
        return true;
    case VDN_OCTET_PRIM_TYPE:
    case VDN_IP_ADDR_PRIM_TYPE: {
        if (value->octet == nullptr)
            return false;
        int32_t n = value->octet->length;
        if (n < 0 || n > ROUTER_MAX_DATA)
            n = ROUTER_MAX_DATA;   // a longer text is cut to what the link carries
        std::memcpy(data, value->octet->data, static_cast<size_t>(n));
        router_respond(oid->arcs, oid->count, 0,
                       value->type == VDN_OCTET_PRIM_TYPE ? ROUTER_VAL_STRING : ROUTER_VAL_IPADDRESS, 0, data, n);
        return true;
    }
    case VDN_OBJECT_ID_TYPE: {
        if (value->octet == nullptr)
            return false;
        vdn_oid *parsed = vdn_make_oid_from_dot(reinterpret_cast<const char *>(value->octet->data));
        // The response carries at most 64 arcs of an OID value.
        if (parsed == nullptr || parsed->count > ROUTER_MAX_OID_VALUE_ARCS) {
            vdn_free_oid(parsed);
            return false;
        }
        std::memcpy(data, parsed->arcs, sizeof(uint32_t) * static_cast<size_t>(parsed->count));
        int32_t n = 4 * parsed->count;
        vdn_free_oid(parsed);
        router_respond(oid->arcs, oid->count, 0, ROUTER_VAL_OID, 0, data, n);
        return true;
    }
    default:
        return false;
    }
}

void respond_error()
{
    router_respond(nullptr, 0, 0, ROUTER_VAL_ERROR, 0, nullptr, 0);
}

}  // namespace

vdn_mib_value *vdn_mib_get(const obj_rec *obj, int item)
{
    const item_desc *desc = &obj_items(obj)[item];
    const uint8_t *bytes = item_value(desc);
    vdn_mib_value *value = vdn_new_mib_value();
    if (value == nullptr)
        return nullptr;
    uint32_t word = 0;
    std::memcpy(&word, bytes, desc->size < 4 ? desc->size : 4);
    switch (desc->type) {
    case ITEM_UNSIGNED:
        value->type = VDN_COUNTER_TYPE;
        value->unsigned_value = word;
        break;
    case ITEM_SIGNED:
        value->type = VDN_INTEGER_TYPE;
        value->integer_value = static_cast<int32_t>(word);
        break;
    case ITEM_STRING:
    case ITEM_OID: {
        // A text fills at most its item's size, terminated or not.
        std::string text(reinterpret_cast<const char *>(bytes), strnlen(reinterpret_cast<const char *>(bytes), desc->size));
        value->type = desc->type == ITEM_STRING ? VDN_OCTET_PRIM_TYPE : VDN_OBJECT_ID_TYPE;
        value->octet = vdn_make_octet_from_text(text.c_str());
        if (value->octet == nullptr) {
            agentlog_fprintf(stderr, "vdn_mib_get: vdn_make_octet_from_text() failed (1)\n");
            vdn_free_mib_value(value);
            return nullptr;
        }
        break;
    }
    case ITEM_RAW:
    case ITEM_IPADDR:
        value->type = desc->type == ITEM_RAW ? VDN_OCTET_PRIM_TYPE : VDN_IP_ADDR_PRIM_TYPE;
        value->octet = vdn_make_octetstring(bytes, desc->length);
        if (value->octet == nullptr) {
            agentlog_fprintf(stderr, "vdn_mib_get: vdn_make_octetstring() failed (2)\n");
            vdn_free_mib_value(value);
            return nullptr;
        }
        break;
    default:
        value->type = VDN_NULL_TYPE;
    }
    return value;
}

int get_mib_value(const vdn_oid *request, vdn_mib_value **value)
{
    obj_rec *obj = nullptr;
    int item = -1;
    if (get_mib_obj(request, &obj, &item) == 0) {
        *value = vdn_mib_get(obj, item);
        free_obj(obj);
        return *value != nullptr ? 0 : -1;
    }
    return get_revision(request, value);
}

int getnext_mib_value(const vdn_oid *request, vdn_mib_value **value, vdn_oid **next)
{
    // The revision objects have no file when no agent writes them: the next
    // object is the smaller of the next file object and the next revision
    // one, so the files are looked for only up to the next revision object.
    vdn_mib_value *rev_value = nullptr;
    vdn_oid *from_table = nullptr;
    const bool have_rev = next_revision(request, &rev_value, &from_table) == 0;

    obj_rec *obj = nullptr;
    int item = -1;
    vdn_oid *from_file = nullptr;
    const bool have_file = getnext_mib_obj(request, &obj, &item, &from_file, have_rev ? from_table : nullptr) == 0;

    if (have_file && (!have_rev || vdn_compare_oid(from_file, from_table) <= 0)) {
        vdn_free_mib_value(rev_value);
        vdn_free_oid(from_table);
        *value = vdn_mib_get(obj, item);
        free_obj(obj);
        if (*value == nullptr) {
            vdn_free_oid(from_file);
            return -1;
        }
        *next = from_file;
        return 0;
    }
    if (have_file) {
        free_obj(obj);
        vdn_free_oid(from_file);
    }
    if (!have_rev)
        return -1;
    *value = rev_value;
    *next = from_table;
    return 0;
}

int forward_set(const vdn_oid *request, int32_t value, const uint8_t *data, uint32_t length, int *value_type)
{
    obj_rec *obj = nullptr;
    int item = -1;
    if (get_mib_obj(request, &obj, &item) != 0)
        return -1;
    const item_desc *desc = &obj_items(obj)[item];
    if (desc->status == STATUS_DISABLED || desc->access == ACCESS_RD) {
        free_obj(obj);
        return -1;
    }
    static constexpr int types[] = {VDN_COUNTER_TYPE, VDN_INTEGER_TYPE, VDN_OCTET_PRIM_TYPE,
                                    VDN_OCTET_PRIM_TYPE, VDN_OBJECT_ID_TYPE, VDN_IP_ADDR_PRIM_TYPE};
    if (desc->type > ITEM_IPADDR) {
        agentlog_fprintf(stderr, "Unrecognized info->type: %d\n", desc->type);
        free_obj(obj);
        return -1;
    }
    *value_type = types[desc->type];
    const bool integer = desc->type == ITEM_UNSIGNED || desc->type == ITEM_SIGNED;
    const uint8_t *source = integer ? reinterpret_cast<const uint8_t *>(&value) : data;
    uint32_t n = integer ? 4 : length;
    const bool cut = n > desc->size;
    if (cut)
        n = desc->size;

    // The message holds the value and the NUL after it: 272 + n bytes from
    // offset 0 against a value that ends at 268 + n.
    const int msg_length = static_cast<int>(set_msg_length(n));
    static_assert(MAIL_HEADER_SIZE + sizeof(set_req) + 1 <= set_msg_length(0));
    auto *bytes = static_cast<uint8_t *>(std::calloc(1, static_cast<size_t>(msg_length) + 4));
    if (bytes == nullptr) {
        free_obj(obj);
        return -1;
    }
    auto *msg = reinterpret_cast<agent_msg *>(bytes);
    auto *req = reinterpret_cast<set_req *>(msg->payload);
    req->owner = obj->mbox;
    std::memcpy(req->name, obj->name, sizeof req->name);
    req->set_op = SET_OP_CHECK;
    req->total = static_cast<uint32_t>(msg_length);
    req->item = static_cast<uint32_t>(item);
    req->length = n;
    if (n != 0)
        std::memcpy(req->value, source, n);
    req->value[n] = 0;
    // A text that fits its item goes whole; one cut to the item's size gives
    // up its last kept byte to the NUL, so that it stays terminated there.
    if (desc->type == ITEM_STRING && cut && n != 0)
        req->value[n - 1] = 0;
    const int32_t owner = static_cast<int32_t>(obj->mbox);
    free_obj(obj);

    if (owner <= 1 || send_and_wait(owner, MAIL_SET, msg, msg_length, 1, peer_pid) != 0) {
        std::free(bytes);
        return -1;
    }
    auto *pending = new (std::nothrow) pending_set{msg_length, owner, bytes};
    if (pending == nullptr || queue_insert(&g_pending_sets, pending, QUEUE_TAIL) == nullptr) {
        delete pending;
        std::free(bytes);
        return -1;
    }
    return 0;
}

int commit_pending_sets(uint8_t flag)
{
    int result = 0;
    while (auto *pending = static_cast<pending_set *>(queue_remove(&g_pending_sets, QUEUE_HEAD))) {
        if (flag == 0) {
            auto *msg = reinterpret_cast<agent_msg *>(pending->bytes);
            reinterpret_cast<set_req *>(msg->payload)->set_op = SET_OP_COMMIT;
            if (send_and_wait(pending->owner, MAIL_SET, msg, pending->length, 1, peer_pid) != 0)
                result = -1;
        }
        std::free(pending->bytes);
        delete pending;
    }
    return result;
}

int RequestReceived(const uint32_t *arcs, int32_t arc_count, int32_t, int32_t code, int32_t value,
                    const uint8_t *data, int32_t data_length)
{
    vdn_free_mib_value(g_value);
    g_value = nullptr;
    // The link carries at most 30 arcs and 256 data bytes.
    if (arc_count < 0 || arc_count > ROUTER_MAX_ARCS || data_length < 0 || data_length > ROUTER_MAX_DATA) {
        respond_error();
        return 0;
    }
    vdn_oid request{static_cast<int16_t>(arc_count), const_cast<uint32_t *>(arcs)};
    int answered = 0;
    switch (code) {
    case ROUTER_GET:
        if (get_mib_value(&request, &g_value) == 0)
            answered = respond_value(&request, g_value);
        break;
    case ROUTER_GETNEXT: {
        vdn_oid *next = nullptr;
        if (getnext_mib_value(&request, &g_value, &next) == 0) {
            const bool left_group = request.count > 8 && next->arcs[7] != request.arcs[7];
            if (!left_group)
                answered = respond_value(next, g_value);
        }
        vdn_free_oid(next);
        break;
    }
    case ROUTER_SET: {
        int type = 0;
        // A SET the agent refused, at check or at commit, is an error.
        if (forward_set(&request, value, data, static_cast<uint32_t>(data_length), &type) != 0)
            break;
        if (commit_pending_sets(0) != 0)
            break;
        answered = 1;
        switch (type) {
        case VDN_INTEGER_TYPE:
            router_respond(request.arcs, request.count, 0, ROUTER_VAL_INTEGER, value, nullptr, 4);
            break;
        case VDN_COUNTER_TYPE:
            router_respond(request.arcs, request.count, 0, ROUTER_VAL_COUNTER, value, nullptr, 4);
            break;
        case VDN_OCTET_PRIM_TYPE:
            router_respond(request.arcs, request.count, 0, ROUTER_VAL_STRING, 0, data, data_length);
            break;
        case VDN_IP_ADDR_PRIM_TYPE:
            router_respond(request.arcs, request.count, 0, ROUTER_VAL_IPADDRESS, 0, data, data_length);
            break;
        default:
            router_respond(request.arcs, request.count, 0, ROUTER_VAL_OID, 0, data, data_length);
        }
        break;
    }
    case ROUTER_SET_CANCEL:
        commit_pending_sets(1);
        router_respond(request.arcs, request.count, 0, ROUTER_VAL_INTEGER, 0, nullptr, 4);
        answered = 1;
        break;
    default:
        router_respond(request.arcs, request.count, 0, ROUTER_VAL_INTEGER, 0, nullptr, 4);
        answered = 1;
    }
    if (!answered)
        respond_error();
    return answered;
}
