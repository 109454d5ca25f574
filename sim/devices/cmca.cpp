// The simulated machine-check node /dev/vdnhealth/cmca: request 3 gives the
// two status bytes of processor corrected-error reporting (available when
// the low four bits of both are non-zero).
//
// The node is present when "health_driver.nodes" lists "cmca".
//
// Profile: cmca {status: [byte, byte]}   (absent: both 0)
// Injected faults, object "cmca" of the run's state:
//   fail N   the next N requests fail with EIO
#include <sys/crom.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim_device.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

uint8_t status_byte(const json &v) {
    if (v.is_number_integer())
        return static_cast<uint8_t>(v.get<int64_t>());
    if (v.is_string())
        return static_cast<uint8_t>(std::strtoul(v.get_ref<const std::string &>().c_str(), nullptr, 0));
    return 0;
}

class CmcaDevice final : public SimDevice {
public:
    int ioctl(SimContext &ctx, unsigned long request, void *arg) override {
        if (request != CMCA_GET_STATUS) {
            errno = ENOTTY;
            return -1;
        }
        if (!arg) {
            errno = EFAULT;
            return -1;
        }
        bool failed = false;
        ctx.state.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            json &cmca = doc["cmca"];
            if (!cmca.is_object())
                cmca = json::object();
            auto fail = cmca.find("fail");
            if (fail != cmca.end() && fail->is_number_integer() && fail->get<int64_t>() > 0) {
                *fail = fail->get<int64_t>() - 1;
                ctx.log_request("cmca: injected fail (" + std::to_string(fail->get<int64_t>()) + " left)");
                failed = true;
            }
        });
        if (failed) {
            errno = EIO;
            return -1;
        }
        uint8_t status[2] = {0, 0};
        if (ctx.profile.is_object()) {
            auto cmca = ctx.profile.find("cmca");
            if (cmca != ctx.profile.end() && cmca->is_object()) {
                auto s = cmca->find("status");
                if (s != cmca->end() && s->is_array())
                    for (size_t i = 0; i < 2 && i < s->size(); ++i)
                        status[i] = status_byte((*s)[i]);
            }
        }
        std::memcpy(arg, status, sizeof status);
        return 0;
    }
};

}  // namespace

void register_cmca_device() {
    register_sim_device(CMCA_DEVICE, [](const json &profile) -> std::unique_ptr<SimDevice> {
        if (!health_node_listed(profile, "cmca"))
            return nullptr;
        return std::make_unique<CmcaDevice>();
    });
}

}  // namespace vsx::sim
