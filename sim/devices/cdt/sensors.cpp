// The temperature sensors of the simulated data tables, from the profile's
// section sensors {supported, list [...]}, one element per sensor
// (instance = its index):
//   location   a location code (0-30) or its name ("System", "CPU",
//              "Ambient", ...); absent: not reported
//   celsius, threshold   degrees (0-254); absent: not reported
//   kind       "critical" (flag 0x20) | "caution" (0x02) | "warning" (0x01)
//              | "monitor" (0x04) | "none" (default)
//   over       over the threshold; default: celsius above threshold
//   present    default true
//   firmware   "old": the sensor answers only command 252 (253 says not
//              valid), its status from severity (default 2)
// Commands: 251 the table header, 252 (old firmware), 253, 254, 256. An
// instance beyond the list is an absent sensor.
#include <sys/cdt.h>
#include <sys/cdt_temperature.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "cdt_commands.h"

namespace vsx::sim {

using nlohmann::json;

namespace {

constexpr const char *kLocations[] = {"System",       "System Board", "I/O Board", "CPU",     "Memory",      "Storage",
                                      "Removable Media", "Power Supply", "Ambient",   "Chassis", "Bridge Board"};

bool same_name(const std::string &a, const char *b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A byte value of the entry, -1 when absent or out of 0..254.
int byte_of(const json &entry, const char *key) {
    const json *v = json_member(entry, key);
    if (!v)
        return -1;
    const int64_t n = json_number(*v, -1);
    return n >= 0 && n <= 254 ? static_cast<int>(n) : -1;
}

bool flag_of(const json &entry, const char *key, bool fallback) {
    const json *v = json_member(entry, key);
    return v ? json_number(*v, fallback ? 1 : 0) != 0 : fallback;
}

uint8_t flags_of(const json &entry) {
    const json *kind = json_member(entry, "kind");
    const std::string k = kind && kind->is_string() ? kind->get<std::string>() : "none";
    if (k == "critical")
        return CDT_TEMP_FLAG_CRITICAL;
    if (k == "caution")
        return CDT_TEMP_FLAG_CAUTION;
    if (k == "warning")
        return CDT_TEMP_FLAG_WARNING;
    if (k == "monitor")
        return CDT_TEMP_FLAG_MONITOR;
    return 0;
}

bool over_of(const json &entry) {
    const int celsius = byte_of(entry, "celsius"), threshold = byte_of(entry, "threshold");
    return flag_of(entry, "over", celsius >= 0 && threshold >= 0 && celsius > threshold);
}

bool old_firmware(const json &entry) {
    const json *fw = json_member(entry, "firmware");
    return fw && fw->is_string() && fw->get<std::string>() == "old";
}

// The sensor of the request; null past the list.
json sensor(const CdtQuery &q) { return cdt_entry(q.req.hardware("sensors"), "list", q.instance); }

int table(const CdtQuery &q, CdtReply &reply) {
    cdt_header(q.req.hardware("sensors"), "list", reply);
    return 0;
}

int over(const CdtQuery &q, CdtReply &reply) {
    const json s = sensor(q);
    if (!s.is_null() && old_firmware(s))
        return 0;   // not valid: the older command answers
    reply.u8(offsetof(cdt_temp_over_reply, valid), 1);
    if (!s.is_null() && flag_of(s, "present", true))
        reply.u16(offsetof(cdt_temp_over_reply, over), over_of(s) ? 1 : 0);
    return 0;
}

int reading(const CdtQuery &q, CdtReply &reply) {
    const json s = sensor(q);
    if (s.is_null() || !flag_of(s, "present", true))
        return 0;
    reply.u8(offsetof(cdt_temp_reading_reply, present), 1);
    if (const int c = byte_of(s, "celsius"); c >= 0) {
        reply.u8(offsetof(cdt_temp_reading_reply, celsius_valid), 1);
        reply.u8(offsetof(cdt_temp_reading_reply, celsius), c);
    }
    if (const int t = byte_of(s, "threshold"); t >= 0) {
        reply.u8(offsetof(cdt_temp_reading_reply, threshold_valid), 1);
        reply.u8(offsetof(cdt_temp_reading_reply, threshold), t);
    }
    return 0;
}

int details(const CdtQuery &q, CdtReply &reply) {
    const json s = sensor(q);
    if (s.is_null() || !flag_of(s, "present", true))
        return 0;
    reply.u8(offsetof(cdt_temp_details_reply, valid), 1);
    const int code = cdt_location(s);
    reply.u8(offsetof(cdt_temp_details_reply, location), code >= 0 ? code : CDT_TEMP_LOCATION_NONE);
    reply.u8(offsetof(cdt_temp_details_reply, flags), flags_of(s));
    return 0;
}

int old_sensor(const CdtQuery &q, CdtReply &reply) {
    const json s = sensor(q);
    const bool there = !s.is_null() && flag_of(s, "present", true);
    const auto value = [&](int v) { return there && v >= 0 ? v : CDT_TEMP_OLD_NONE; };
    if (there) {
        const json *severity = json_member(s, "severity");
        reply.u8(offsetof(cdt_temp_old_reply, status), std::clamp<int64_t>(severity ? json_number(*severity, 2) : 2, 0, 255));
    }
    reply.u8(offsetof(cdt_temp_old_reply, location), value(there ? cdt_location(s) : -1));
    reply.u8(offsetof(cdt_temp_old_reply, celsius), value(there ? byte_of(s, "celsius") : -1));
    reply.u8(offsetof(cdt_temp_old_reply, threshold), value(there ? byte_of(s, "threshold") : -1));
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_TEMPERATURE_TABLE, table}, {CDT_TEMP_OLD_SENSOR, old_sensor}, {CDT_TEMP_OVER, over},
    {CDT_TEMP_READING, reading},    {CDT_TEMP_DETAILS, details},
};

}  // namespace

int cdt_location(const json &entry) {
    const json *v = json_member(entry, "location");
    if (!v)
        return -1;
    if (v->is_string()) {
        const std::string name = v->get<std::string>();
        for (size_t i = 0; i < std::size(kLocations); ++i)
            if (same_name(name, kLocations[i]))
                return static_cast<int>(i);
    }
    const int64_t code = json_number(*v, -1);
    return code >= 0 && code < CDT_TEMP_LOCATION_NONE ? static_cast<int>(code) : -1;
}

std::span<const CdtCommand> cdt_sensor_commands() { return kCommands; }

}  // namespace vsx::sim
