// The simulated event log node /dev/vdnhealth/cevt: EVT_PRESENT. Every other
// request answers ENOTTY.
//
// Profile, section "event_log" (overlaid by the run's state, see
// health_node.h):
//   present N             EVT_PRESENT (absent: 0, no event log)
// Faults: cevt.fail.<request> N, cevt.dead 1.
#include <sys/cevt.h>

#include <cstring>

#include "health_node.h"

namespace vsx::sim {

namespace {

class CevtDevice final : public HealthNode {
public:
    CevtDevice() : HealthNode("cevt") {}

private:
    int serve(Request &req) override {
        if (req.number != EVT_PRESENT)
            return refuse(ENOTTY);
        if (!req.arg)
            return refuse(EFAULT);
        const nlohmann::json log = req.hardware("event_log");
        const nlohmann::json *flag = json_member(log, "present");
        uint32_t present = flag ? static_cast<uint32_t>(json_number(*flag, 0)) : 0;
        std::memcpy(req.arg, &present, sizeof present);
        return 0;
    }
};

}  // namespace

void register_cevt_device() { register_health_node<CevtDevice>("cevt"); }

}  // namespace vsx::sim
