// The DC-DC power converters of the simulated data tables, from the
// profile's section power_converters {supported, list [{present, fault,
// redundant, group, slot, socket, fault_degrades}]}: command 451 (the
// table: supported, count), 453 (a converter's slot and socket) and 456
// (its flags, redundancy group and fault kind). `present` is true unless
// given, the other fields 0 or false; a fault is a degradation when
// `fault_degrades` is true (fault kind 1) and a failure otherwise (kind 2).
// A converter past the list answers "not valid".
#include <sys/cdt_power_conv.h>

#include <algorithm>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

constexpr const char *kSection = "power_converters";

int64_t field(const json &entry, const char *key, int64_t fallback, int64_t max) {
    const json *v = json_member(entry, key);
    return std::clamp<int64_t>(v ? json_number(*v, fallback) : fallback, 0, max);
}

int table(const CdtQuery &q, CdtReply &reply) {
    const json section = q.req.hardware(kSection);
    reply.u8(offsetof(cdt_converter_table, supported), field(section, "supported", 0, 255));
    if (const json *list = json_member(section, "list"); list && list->is_array())
        reply.u8(offsetof(cdt_converter_table, count), std::min<size_t>(list->size(), 255));
    return 0;
}

int location(const CdtQuery &q, CdtReply &reply) {
    const json entry = cdt_entry(q.req.hardware(kSection), "list", q.instance);
    if (!entry.is_object())
        return 0;
    reply.u8(offsetof(cdt_converter_location, valid), 1);
    reply.u8(offsetof(cdt_converter_location, slot), field(entry, "slot", 0, 255));
    reply.u8(offsetof(cdt_converter_location, socket), field(entry, "socket", 0, 255));
    return 0;
}

int status(const CdtQuery &q, CdtReply &reply) {
    const json entry = cdt_entry(q.req.hardware(kSection), "list", q.instance);
    if (!entry.is_object())
        return 0;
    uint8_t flags = 0;
    if (field(entry, "present", 1, 1))
        flags |= CDT_CONVERTER_PRESENT;
    if (field(entry, "fault", 0, 1))
        flags |= CDT_CONVERTER_FAULT;
    if (field(entry, "redundant", 0, 1))
        flags |= CDT_CONVERTER_REDUNDANT;
    const uint32_t kind = field(entry, "fault_degrades", 0, 1) ? CDT_CONVERTER_FAULT_DEGRADES : 2;
    const auto group = static_cast<uint32_t>(field(entry, "group", 0, CDT_CONVERTER_GROUP_MASK));
    reply.u8(offsetof(cdt_converter_status, valid), 1);
    reply.u8(offsetof(cdt_converter_status, flags), flags);
    reply.u32(offsetof(cdt_converter_status, word),
              group << CDT_CONVERTER_GROUP_SHIFT | kind << CDT_CONVERTER_FAULT_KIND_SHIFT);
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_CONVERTER_TABLE, table},
    {CDT_CONVERTER_LOCATION, location},
    {CDT_CONVERTER_STATUS, status},
};

}  // namespace

std::span<const CdtCommand> cdt_converter_commands() { return kCommands; }

}  // namespace vsx::sim
