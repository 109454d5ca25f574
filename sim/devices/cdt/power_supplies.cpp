// The power supplies of the simulated data tables, from the profile's
// section power_supplies:
//   supported N, redundant bool     command 151: the table header, byte 3
//                                   the redundancy byte
//   bays [{...}], one per bay (instance = index):
//     present (true)                158 byte 0; 162's flag 0x01
//     severity, status_code         156 bytes 17 and 22 (0)
//     voltage_mv, capacity_max, capacity_used   156 words at 1, 5, 9 (0)
//     serial, model                 156 texts at 67 and 99, 32 bytes each
//     auto_rev "4 hex bytes"        156 bytes 131-134
//     firmware [major, minor]       156 bytes 134 and 135; the major lies
//                                   over the last auto_rev byte
//     flags {valid (1), fault, redundant}   162 byte 0 and flags 0x02, 0x04
//     hot_plug                      159 byte 1 bit 0x01
// An absent bay answers 156 with zeros; a bay past the list is absent.
#include <sys/cdt_power.h>

#include <algorithm>
#include <string>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

json bay_of(const CdtQuery &q) { return cdt_entry(q.req.hardware("power_supplies"), "bays", q.instance); }

int64_t number(const json &v, const char *key, int64_t fallback) {
    const json *member = json_member(v, key);
    return member ? json_number(*member, fallback) : fallback;
}

std::string text(const json &v, const char *key) {
    const json *member = json_member(v, key);
    return member && member->is_string() ? member->get<std::string>() : std::string();
}

// A bay is there unless its entry says otherwise; no entry, no bay.
bool present(const json &bay) { return bay.is_object() && number(bay, "present", 1) != 0; }

uint8_t byte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }
uint32_t word(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)); }

int table(const CdtQuery &q, CdtReply &reply) {
    const json section = q.req.hardware("power_supplies");
    cdt_header(section, "bays", reply);
    reply.u8(offsetof(cdt_ps_table, redundancy), number(section, "redundant", 0) != 0 ? 1 : 0);
    return 0;
}

int present_of(const CdtQuery &q, CdtReply &reply) {
    reply.u8(offsetof(cdt_ps_present, present), present(bay_of(q)) ? 1 : 0);
    return 0;
}

int status_of(const CdtQuery &q, CdtReply &reply) {
    const json bay = bay_of(q);
    if (!present(bay))
        return 0;
    reply.u32(offsetof(cdt_ps_status, main_voltage), word(number(bay, "voltage_mv", 0)));
    reply.u32(offsetof(cdt_ps_status, capacity_max), word(number(bay, "capacity_max", 0)));
    reply.u32(offsetof(cdt_ps_status, capacity_used), word(number(bay, "capacity_used", 0)));
    reply.u8(offsetof(cdt_ps_status, severity), byte(number(bay, "severity", 0)));
    reply.u8(offsetof(cdt_ps_status, status_code), byte(number(bay, "status_code", 0)));
    reply.text(offsetof(cdt_ps_status, serial), text(bay, "serial"), CDT_PS_TEXT);
    reply.text(offsetof(cdt_ps_status, model), text(bay, "model"), CDT_PS_TEXT);
    std::string rev;
    if (sim_decode_hex(text(bay, "auto_rev"), rev, sizeof(cdt_ps_status::auto_rev)))
        reply.put(offsetof(cdt_ps_status, auto_rev), rev.data(), rev.size());
    if (const json *firmware = json_member(bay, "firmware"); firmware && firmware->is_array()) {
        if (firmware->size() > 0)
            reply.u8(CDT_PS_FIRMWARE_MAJOR, byte(json_number((*firmware)[0], 0)));
        if (firmware->size() > 1)
            reply.u8(offsetof(cdt_ps_status, firmware_minor), byte(json_number((*firmware)[1], 0)));
    }
    return 0;
}

int flags_of(const CdtQuery &q, CdtReply &reply) {
    const json bay = bay_of(q);
    const json *flags = json_member(bay, "flags");
    const json none = json::object();
    const json &f = flags ? *flags : none;
    reply.u8(offsetof(cdt_ps_flags, valid), bay.is_object() ? byte(number(f, "valid", 1)) : 0);
    uint8_t bits = present(bay) ? CDT_PS_FLAG_PRESENT : 0;
    if (number(f, "fault", 0) != 0)
        bits |= CDT_PS_FLAG_FAULT;
    if (number(f, "redundant", 0) != 0)
        bits |= CDT_PS_FLAG_REDUNDANT;
    reply.u8(offsetof(cdt_ps_flags, flags), bits);
    return 0;
}

int hot_plug_of(const CdtQuery &q, CdtReply &reply) {
    reply.u8(offsetof(cdt_ps_hot_plug, flags), number(bay_of(q), "hot_plug", 0) != 0 ? CDT_PS_HOT_PLUGGABLE : 0);
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_POWER_SUPPLY_TABLE, table}, {CDT_PS_STATUS, status_of}, {CDT_PS_PRESENT, present_of},
    {CDT_PS_HOT_PLUG, hot_plug_of},  {CDT_PS_FLAGS, flags_of},
};

}  // namespace

std::span<const CdtCommand> cdt_power_supply_commands() { return kCommands; }

}  // namespace vsx::sim
