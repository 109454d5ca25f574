// The simulated data-table node /dev/vdnhealth/cdt: request 69 with a
// cdt_request block. Like the driver, the device writes the reply only
// through the block's 32-bit reply address, and only after vsx::low_range_ok
// has vouched for the whole reply length (else EFAULT). Every request 69 is
// logged with its command, instance and parameters. The commands are
// answered by their families (sim/devices/cdt/); a command no family
// answers fails with EINVAL, another request number with ENOTTY.
//
// Planted replies: data_tables.raw {"<command>/<instance>[/<p1>/<p2>]":
// "hex"} lays exact bytes over the start of the generated reply, for replies
// no generator makes. The key with parameters is tried first, then the key
// without them.
//
// Faults, object "cdt" of the run's state:
//   fail.69 N, dead 1                as every health node
//   fail.<command> N                 the next N requests of that command fail EIO
//   fail.<command>.<instance> N      the same for one instance
//   unsupported.<command> N          the next N replies of a table command
//                                    (151, 251, 351) say supported 0
#include <sys/cdt.h>

#include <algorithm>
#include <cstring>

#include "cdt/cdt_commands.h"
#include "health_node.h"
#include "platform.h"

namespace vsx::sim {

using nlohmann::json;

void cdt_header(const json &section, const char *list, CdtReply &reply) {
    if (const json *supported = json_member(section, "supported"))
        reply.u8(offsetof(cdt_table_header, supported), std::clamp<int64_t>(json_number(*supported, 0), 0, 255));
    if (const json *entries = json_member(section, list); entries && entries->is_array())
        reply.u8(offsetof(cdt_table_header, count), std::min<size_t>(entries->size(), 255));
}

json cdt_entry(const json &section, const char *list, uint8_t instance) {
    const json *entries = json_member(section, list);
    if (!entries || !entries->is_array() || instance >= entries->size())
        return json();
    return (*entries)[instance];
}

namespace {

const CdtCommand *find_command(uint16_t command) {
    for (auto family : {cdt_sensor_commands, cdt_fan_commands, cdt_power_supply_commands, cdt_converter_commands,
                        cdt_management_commands, cdt_resilient_memory_commands})
        for (const CdtCommand &c : family())
            if (c.command == command)
                return &c;
    return nullptr;
}

bool is_table_command(uint16_t command) {
    return command == CDT_POWER_SUPPLY_TABLE || command == CDT_TEMPERATURE_TABLE || command == CDT_FAN_TABLE;
}

// The planted reply for this request, if any.
const json *planted(const HealthNode::Request &req, const cdt_request &block, json &tables) {
    tables = req.hardware("data_tables");
    const json *raw = json_member(tables, "raw");
    if (!raw || !raw->is_object())
        return nullptr;
    const std::string key = std::to_string(block.command) + "/" + std::to_string(block.instance);
    const std::string with = key + "/" + std::to_string(block.param1) + "/" + std::to_string(block.param2);
    for (const std::string &k : {with, key})
        if (auto it = raw->find(k); it != raw->end() && it->is_string())
            return &*it;
    return nullptr;
}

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
        const CdtCommand *command = find_command(block.command);
        if (!command)
            return refuse(EINVAL);
        const std::string name = std::to_string(block.command);
        if (req.take("fail." + name) || req.take("fail." + name + "." + std::to_string(block.instance)))
            return refuse(EIO);

        CdtReply reply(block.reply_length);
        const CdtQuery query{req, block.command, block.instance, block.param1, block.param2};
        if (command->serve(query, reply) != 0)
            return -1;
        if (is_table_command(block.command) && req.take("unsupported." + name))
            reply.u8(offsetof(cdt_table_header, supported), 0);
        json tables;
        if (const json *hex = planted(req, block, tables)) {
            std::string bytes;
            if (sim_decode_hex(hex->get<std::string>(), bytes, CdtReply::kNatural))
                reply.put(0, bytes.data(), bytes.size());
        }

        // Only what the caller's length allows reaches its area.
        std::memcpy(vsx::low_ptr(block.reply), reply.bytes().data(), block.reply_length);
        return 0;
    }
};

}  // namespace

void register_cdt_device() { register_health_node<CdtDevice>("cdt"); }

}  // namespace vsx::sim
