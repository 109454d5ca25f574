// The management display and the unit identification (UID) light of the
// simulated data tables, from the profile's section
//   management {display {present, active}, uid {supported, state}}
// (overlaid by the run's state):
//   1071  byte 0: 1 when display is given; byte 1: display.present
//   1072  byte 0: display.active
//   1500  byte 0: 1 when uid is given; byte 1: uid.supported
//   1503  parameters 1, 4 read the light: byte 0 1, byte 1 the state
//         (state "off", "on", "blinking" or a number 0-255 as the firmware
//         would report it); parameters 1 and 1, 2 or 3 turn it on, off or
//         blinking: the run's state takes management.uid.state, logged, and
//         the reply shows the new state. Without a supported uid, or with
//         other parameters, it fails with EINVAL.
// Absent members read as 0.
#include <sys/cdt_management.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

constexpr const char *kStateNames[] = {"off", "on", "blinking"};
static_assert(CDT_UID_STATE_OFF == 0 && CDT_UID_STATE_ON == 1 && CDT_UID_STATE_BLINKING == 2);

int64_t member(const json &section, const char *key) {
    const json *v = json_member(section, key);
    return v ? json_number(*v, 0) : 0;
}

uint8_t byte_of(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

// A state as the profile gives it: a name, or a number as the firmware
// reports it.
uint8_t state_of(const json &uid) {
    const json *s = json_member(uid, "state");
    if (!s)
        return CDT_UID_STATE_OFF;
    if (s->is_string())
        for (uint8_t i = 0; i < std::size(kStateNames); ++i)
            if (s->get_ref<const std::string &>() == kStateNames[i])
                return i;
    return byte_of(json_number(*s, CDT_UID_STATE_OFF));
}

std::string name_of(uint8_t state) {
    return state < std::size(kStateNames) ? kStateNames[state] : std::to_string(state);
}

int refuse(int e) {
    errno = e;
    return -1;
}

json section(const CdtQuery &q, const char *member_name) {
    const json mgmt = q.req.hardware("management");
    const json *part = json_member(mgmt, member_name);
    return part ? *part : json();
}

int display_table(const CdtQuery &q, CdtReply &reply) {
    const json display = section(q, "display");
    reply.u8(0, display.is_object() ? 1 : 0);
    reply.u8(1, byte_of(member(display, "present")));
    return 0;
}

int display_state(const CdtQuery &q, CdtReply &reply) {
    reply.u8(0, byte_of(member(section(q, "display"), "active")));
    return 0;
}

int uid_table(const CdtQuery &q, CdtReply &reply) {
    const json uid = section(q, "uid");
    reply.u8(0, uid.is_object() ? 1 : 0);
    reply.u8(1, byte_of(member(uid, "supported")));
    return 0;
}

int uid_light(const CdtQuery &q, CdtReply &reply) {
    const json uid = section(q, "uid");
    if (member(uid, "supported") == 0) {
        q.req.log("uid: no light to read or set");
        return refuse(EINVAL);
    }
    uint8_t state = state_of(uid);
    if (q.param1 != CDT_UID_LIGHT || q.param2 < CDT_UID_SET_ON || q.param2 > CDT_UID_READ) {
        q.req.log("uid: refused, parameters " + std::to_string(q.param1) + " " + std::to_string(q.param2));
        return refuse(EINVAL);
    }
    if (q.param2 != CDT_UID_READ) {
        const uint8_t wanted = q.param2 == CDT_UID_SET_ON    ? CDT_UID_STATE_ON
                               : q.param2 == CDT_UID_SET_OFF ? CDT_UID_STATE_OFF
                                                             : CDT_UID_STATE_BLINKING;
        q.req.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            json &mgmt = doc["management"];
            if (!mgmt.is_object())
                mgmt = json::object();
            json &light = mgmt["uid"];
            if (!light.is_object())
                light = json::object();
            light["state"] = kStateNames[wanted];
        });
        q.req.log("uid: " + name_of(state) + " -> " + kStateNames[wanted]);
        state = wanted;
    }
    reply.u8(0, 1);
    reply.u8(CDT_UID_STATE_BYTE, state);
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_DISPLAY_TABLE, display_table},
    {CDT_DISPLAY_STATE, display_state},
    {CDT_UID_TABLE, uid_table},
    {CDT_UID, uid_light},
};

}  // namespace

std::span<const CdtCommand> cdt_management_commands() { return kCommands; }

}  // namespace vsx::sim
