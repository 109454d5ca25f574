// The redundant fans of the simulated data tables, from the profile's
// section fans {supported, list [...]}: command 351, the table header, and
// per fan (instance = index in the list):
//
//   {location, present, fault, redundant, hot_plug, type, speed,
//    member, group, needed, firmware, severity, partner}
//
// Newer firmware (the default) answers 353 (valid, the hot-plug flag, type
// and speed, each valid only when given) and 356 (presence, fault and
// redundancy flags, the location code in bits 0-4, and the word at 8 with
// member in bit 8, the needed count in bits 9-13 and the group number in
// bits 14-18); 352 then answers zeros. firmware "old" answers 353 with
// byte 0 = 0 and 352 with presence, severity, location (255 when not
// given), type, speed, redundancy and the partner's 1-based number.
// type and speed are the firmware's bytes (type 1 tachometer, 2 spin
// detect; speed 1 normal, 2 high). present defaults to true, severity to 2,
// everything else to 0 / false. An instance past the list answers zeros:
// older firmware, no fan there.
#include <sys/cdt.h>
#include <sys/cdt_fan.h>

#include <algorithm>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

constexpr char kSection[] = "fans";
constexpr char kList[] = "list";

int64_t field(const json &fan, const char *key, int64_t fallback) {
    const json *v = json_member(fan, key);
    return v ? json_number(*v, fallback) : fallback;
}
uint8_t byte_field(const json &fan, const char *key, int64_t fallback) {
    return static_cast<uint8_t>(std::clamp<int64_t>(field(fan, key, fallback), 0, 255));
}
bool flag(const json &fan, const char *key, bool fallback) { return field(fan, key, fallback ? 1 : 0) != 0; }

bool old_firmware(const json &fan) {
    const json *fw = json_member(fan, "firmware");
    return fw && fw->is_string() && fw->get<std::string>() == "old";
}

// The fan of this instance; null past the list.
json fan_of(const CdtQuery &q) { return cdt_entry(q.req.hardware(kSection), kList, q.instance); }

int table(const CdtQuery &q, CdtReply &reply) {
    cdt_header(q.req.hardware(kSection), kList, reply);
    return 0;
}

// Byte pairs "valid, value" of a field that may be left out.
void optional_byte(CdtReply &reply, const json &fan, const char *key, size_t valid_at, size_t value_at) {
    if (!json_member(fan, key))
        return;
    reply.u8(valid_at, 1);
    reply.u8(value_at, byte_field(fan, key, 0));
}

int info(const CdtQuery &q, CdtReply &reply) {
    const json fan = fan_of(q);
    if (fan.is_null() || old_firmware(fan))
        return 0;
    reply.u8(FAN_INFO_VALID, 1);
    reply.u8(FAN_INFO_FLAGS, flag(fan, "hot_plug", false) ? FAN_HOT_PLUG : 0);
    optional_byte(reply, fan, "type", FAN_INFO_TYPE_VALID, FAN_INFO_TYPE);
    optional_byte(reply, fan, "speed", FAN_INFO_SPEED_VALID, FAN_INFO_SPEED);
    return 0;
}

int status(const CdtQuery &q, CdtReply &reply) {
    const json fan = fan_of(q);
    if (fan.is_null() || old_firmware(fan))
        return 0;
    reply.u8(FAN_STATUS_VALID, 1);
    uint8_t flags = 0;
    flags |= flag(fan, "present", true) ? FAN_PRESENT : 0;
    flags |= flag(fan, "fault", false) ? FAN_FAULT : 0;
    flags |= flag(fan, "redundant", false) ? FAN_REDUNDANT : 0;
    reply.u8(FAN_STATUS_FLAGS, flags);
    reply.u8(FAN_STATUS_LOCATION, byte_field(fan, "location", 0) & FAN_LOCATION_MASK);
    uint32_t word = flag(fan, "member", false) ? FAN_GROUP_MEMBER : 0;
    word |= (byte_field(fan, "needed", 0) & FAN_GROUP_FIELD_MASK) << FAN_GROUP_NEEDED_SHIFT;
    word |= (byte_field(fan, "group", 0) & FAN_GROUP_FIELD_MASK) << FAN_GROUP_NUMBER_SHIFT;
    reply.u32(FAN_STATUS_GROUP, word);
    return 0;
}

int old(const CdtQuery &q, CdtReply &reply) {
    const json fan = fan_of(q);
    if (fan.is_null() || !old_firmware(fan))
        return 0;
    reply.u8(FAN_OLD_PRESENT, flag(fan, "present", true) ? 1 : 0);
    reply.u8(FAN_OLD_SEVERITY, byte_field(fan, "severity", 2));
    reply.u8(FAN_OLD_LOCATION, byte_field(fan, "location", FAN_OLD_NO_LOCATION));
    reply.u8(FAN_OLD_TYPE, byte_field(fan, "type", 0));
    reply.u8(FAN_OLD_SPEED, byte_field(fan, "speed", 0));
    reply.u8(FAN_OLD_REDUNDANT, flag(fan, "redundant", false) ? 1 : 0);
    reply.u8(FAN_OLD_PARTNER, byte_field(fan, "partner", 0));
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_FAN_TABLE, table},
    {CDT_FAN_OLD, old},
    {CDT_FAN_INFO, info},
    {CDT_FAN_STATUS, status},
};

}  // namespace

std::span<const CdtCommand> cdt_fan_commands() { return kCommands; }

}  // namespace vsx::sim
