// The simulated data-table node /dev/vdnhealth/cdt: request 69 with a
// cdt_request block. Like the driver, the device writes the reply only
// through the block's 32-bit reply address, and only after vsx::low_range_ok
// has vouched for the whole reply length (else EFAULT). Every request 69 is
// logged with its command, instance and parameters. Served so far: the
// table headers (count, supported) of the commands below; another command
// fails with EINVAL, another request number with ENOTTY.
//
// Profile (each section overlaid by the run's state, see health_node.h):
//   power_supplies {supported, entries [...]}   command 151
//   sensors {supported, entries [...]}          command 251
//   fans {supported, entries [...]}             command 351
// The header's count is the length of entries (at most 255); an absent
// section answers supported 0, count 0. The rest of a reply reads 0.
//
// Faults, object "cdt" of the run's state:
//   fail.69 N, dead 1         as every health node
//   fail.<command> N          the next N requests of that command fail EIO
//   unsupported.<command> N   the next N replies of that command say
//                             supported 0
#include <sys/cdt.h>

#include <algorithm>
#include <cstring>

#include "health_node.h"
#include "platform.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

struct Table {
    uint16_t command;
    const char *section;
};
constexpr Table kTables[] = {
    {CDT_POWER_SUPPLY_TABLE, "power_supplies"},
    {CDT_TEMPERATURE_TABLE, "sensors"},
    {CDT_FAN_TABLE, "fans"},
};

class CdtDevice final : public HealthNode {
public:
    CdtDevice() : HealthNode("cdt") {}

private:
    int serve(Request &req) override {
        if (req.number != CDT_READ_TABLE)
            return refuse(ENOTTY);
        if (!req.arg)
            return refuse(EFAULT);
        cdt_request block;
        std::memcpy(&block, req.arg, sizeof block);
        req.log("command " + std::to_string(block.command) + " instance " + std::to_string(block.instance) +
                " parameters " + std::to_string(block.param1) + " " + std::to_string(block.param2) + " length " +
                std::to_string(block.reply_length));
        if (!vsx::low_range_ok(block.reply, block.reply_length))
            return refuse(EFAULT);
        const Table *table = std::find_if(std::begin(kTables), std::end(kTables),
                                          [&](const Table &t) { return t.command == block.command; });
        if (table == std::end(kTables))
            return refuse(EINVAL);
        const std::string command = std::to_string(block.command);
        if (req.take("fail." + command))
            return refuse(EIO);

        cdt_table_header header{};
        const json section = req.hardware(table->section);
        if (const json *supported = json_member(section, "supported"))
            header.supported = static_cast<uint8_t>(std::clamp<int64_t>(json_number(*supported, 0), 0, 255));
        if (const json *entries = json_member(section, "entries"); entries && entries->is_array())
            header.count = static_cast<uint8_t>(std::min<size_t>(entries->size(), 255));
        if (req.take("unsupported." + command))
            header.supported = 0;

        auto *reply = static_cast<uint8_t *>(vsx::low_ptr(block.reply));
        std::memset(reply, 0, block.reply_length);
        std::memcpy(reply, &header, std::min<size_t>(block.reply_length, sizeof header));
        return 0;
    }
};

}  // namespace

void register_cdt_device() { register_health_node<CdtDevice>("cdt"); }

}  // namespace vsx::sim
