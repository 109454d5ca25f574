// The simulated system management node /dev/vdnhealth/ccsm: the fan
// configuration block, the status word and the flag of request 54. Every
// other request answers ENOTTY.
//
// Profile, section "csm" (overlaid by the run's state, see health_node.h):
//   config_block "hex"    CSM_GET_CONFIG: up to 16 bytes, the rest 0
//   fans {required, present, cpu}   masks laid over bytes 3, 4 and 5
//   status N              CSM_GET_CSM_STATUS (absent: 0)
//   flag_54 N             CSM_GET_FLAG_54; absent: the request fails (ENOTTY,
//                         as a driver that does not offer it)
// Faults: ccsm.fail.<request> N, ccsm.dead 1.
#include <sys/ccsm.h>

#include <cstring>

#include "health_node.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

class CcsmDevice final : public HealthNode {
public:
    CcsmDevice() : HealthNode("ccsm") {}

private:
    int serve(Request &req) override {
        if (req.number != CSM_GET_CONFIG && req.number != CSM_GET_CSM_STATUS && req.number != CSM_GET_FLAG_54)
            return refuse(ENOTTY);
        if (!req.arg)
            return refuse(EFAULT);
        const json csm = req.hardware("csm");
        if (req.number == CSM_GET_CONFIG) {
            config_block block = configuration(req, csm);
            std::memcpy(req.arg, &block, sizeof block);
            return 0;
        }
        const json *word = json_member(csm, req.number == CSM_GET_CSM_STATUS ? "status" : "flag_54");
        if (!word && req.number == CSM_GET_FLAG_54)
            return refuse(ENOTTY);
        uint32_t value = word ? static_cast<uint32_t>(json_number(*word, 0)) : 0;
        std::memcpy(req.arg, &value, sizeof value);
        return 0;
    }

    static config_block configuration(const Request &req, const json &csm) {
        uint8_t bytes[sizeof(config_block)] = {};
        if (const json *hex = json_member(csm, "config_block")) {
            std::string raw;
            if (hex->is_string() && sim_decode_hex(hex->get<std::string>(), raw, sizeof bytes))
                std::memcpy(bytes, raw.data(), raw.size());
            else
                req.log("csm.config_block is not hex text of at most 16 bytes; left out");
        }
        if (const json *fans = json_member(csm, "fans")) {
            const struct {
                const char *key;
                size_t at;
            } masks[] = {{"required", offsetof(config_block, fans_required)},
                         {"present", offsetof(config_block, fans_present)},
                         {"cpu", offsetof(config_block, fans_cpu)}};
            for (const auto &m : masks)
                if (const json *v = json_member(*fans, m.key))
                    bytes[m.at] = static_cast<uint8_t>(json_number(*v, 0));
        }
        config_block block;
        std::memcpy(&block, bytes, sizeof block);
        return block;
    }
};

}  // namespace

void register_ccsm_device() { register_health_node<CcsmDevice>("ccsm"); }

}  // namespace vsx::sim
