// The simulated memory error node /dev/vdnhealth/cecc: present when the profile
// lists it; no request is served yet (ENOTTY).
// Faults: cecc.fail.<request> N, cecc.dead 1 (see health_node.h).
#include <sys/cecc.h>

#include "health_node.h"

namespace vsx::sim {

namespace {

class CeccDevice final : public HealthNode {
public:
    CeccDevice() : HealthNode("cecc") {}

private:
    int serve(Request &) override { return refuse(ENOTTY); }
};

}  // namespace

void register_cecc_device() { register_health_node<CeccDevice>("cecc"); }

}  // namespace vsx::sim
