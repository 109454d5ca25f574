// The simulated automatic server recovery node /dev/vdnhealth/casr: present when the profile
// lists it; no request is served yet (ENOTTY).
// Faults: casr.fail.<request> N, casr.dead 1 (see health_node.h).
#include <sys/casr.h>

#include "health_node.h"

namespace vsx::sim {

namespace {

class CasrDevice final : public HealthNode {
public:
    CasrDevice() : HealthNode("casr") {}

private:
    int serve(Request &) override { return refuse(ENOTTY); }
};

}  // namespace

void register_casr_device() { register_health_node<CasrDevice>("casr"); }

}  // namespace vsx::sim
