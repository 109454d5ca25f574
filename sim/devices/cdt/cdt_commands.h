// The commands of the simulated data-table node (cdt request 69), one file
// per family of tables: sensors, fans, power supplies, power converters,
// management information, resilient memory. A family lists the commands it
// answers; cdt.cpp checks the block, applies the faults and planted replies,
// and gives each command a zeroed reply area to fill.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "health_node.h"

namespace vsx::sim {

// One request 69 as a command sees it.
struct CdtQuery {
    const HealthNode::Request &req;  // the machine's sections, the log, update()
    uint16_t command;
    uint8_t instance;
    uint8_t param1;
    uint8_t param2;
};

// The reply a command fills. It is at least as long as the block's reply
// length and never shorter than kNatural, so a command writes its whole
// reply at the driver's offsets; the node copies what the caller's length
// allows ("a shorter reply length gets what fits"). Writes past the area
// are dropped.
class CdtReply {
public:
    static constexpr size_t kNatural = 512;
    explicit CdtReply(size_t length) : bytes_(length < kNatural ? kNatural : length, 0) {}
    void u8(size_t at, uint64_t v) { put(at, &v, 1); }
    void u16(size_t at, uint64_t v) { put(at, &v, 2); }
    void u32(size_t at, uint64_t v) { put(at, &v, 4); }
    // Text at a field of size bytes, cut to size and padded with NULs.
    void text(size_t at, const std::string &s, size_t size) {
        std::vector<char> field(size, 0);
        std::memcpy(field.data(), s.data(), s.size() < size ? s.size() : size);
        put(at, field.data(), size);
    }
    void put(size_t at, const void *p, size_t n) {
        if (at >= bytes_.size())
            return;
        std::memcpy(bytes_.data() + at, p, n < bytes_.size() - at ? n : bytes_.size() - at);
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;  // little-endian host assumed, as the driver's
};

// A command's answer: 0, or HealthNode's refuse(errno) style -1 with errno.
using CdtServe = int (*)(const CdtQuery &, CdtReply &);
struct CdtCommand {
    uint16_t command;
    CdtServe serve;
};

// The table header of commands 151, 251 and 351: byte 0 the number of
// entries of the section's list (at most 255), byte 1 supported.
void cdt_header(const nlohmann::json &section, const char *list, CdtReply &reply);
// The element of the section's list for an instance; null past its end.
nlohmann::json cdt_entry(const nlohmann::json &section, const char *list, uint8_t instance);

// The location code of a list element's "location": a code (0-30) or a
// location's name ("System", "CPU", "Ambient", ...); -1 when absent or
// unknown.
int cdt_location(const nlohmann::json &entry);

// Each family's commands.
std::span<const CdtCommand> cdt_sensor_commands();
std::span<const CdtCommand> cdt_fan_commands();
std::span<const CdtCommand> cdt_power_supply_commands();
std::span<const CdtCommand> cdt_converter_commands();
std::span<const CdtCommand> cdt_management_commands();
std::span<const CdtCommand> cdt_resilient_memory_commands();

}  // namespace vsx::sim
