// The health driver's optional nodes (ccsm, cecc, casr, cevt, cdt): what
// they share. Each node is present when "health_driver.nodes" lists it.
//
// Hardware: a node answers from sections of the profile, overlaid by the
// same sections of the run's state (see overlay() in sim_internal.h), so
// `vsxsim inject csm.status 0` changes the hardware for one run and
// `vsxsim reset` gives the profile's back.
//
// Driver faults, object "<node>" of the run's state:
//   fail.<request> N   the next N requests of that number fail with EIO
//   dead 1             every request fails with EIO until removed
// and whatever counted faults a node adds (take()).
//
// A request reads the state and leaves the file alone; only a counted fault
// that goes down, and a request that changes the hardware (update()), write
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

class HealthNode : public SimDevice {
public:
    explicit HealthNode(std::string node) : node_(std::move(node)) {}
    int ioctl(SimContext &ctx, unsigned long request, void *arg) final;

    // One request as a node sees it (public: the data-table node hands it to
    // the files of its command families).
    class Request {
    public:
        Request(SimContext &ctx, const std::string &node, nlohmann::json state, unsigned long number, void *arg)
            : ctx_(ctx), node_(node), state_(std::move(state)), number(number), arg(arg) {}
        // A section of the machine: the profile's overlaid by the state's;
        // null when neither has it.
        nlohmann::json hardware(const char *section) const;
        // Takes one of the counted fault at key below the node's object
        // ("fail.151"): true, logged, when one was left.
        bool take(const std::string &key) const;
        // A standing fault at key below the node's object ("dead"): true,
        // logged, while it is set to anything but 0.
        bool standing(const std::string &key) const;
        // A line in the requests log, after the node's name.
        void log(const std::string &line) const;
        // The machine profile and the run's state as this request read them.
        const nlohmann::json &profile() const { return ctx_.profile; }
        const nlohmann::json &state() const { return state_; }
        // Changes the run's state under its lock: what a request does to the
        // hardware lasts for the run.
        void update(const std::function<void(nlohmann::json &)> &fn) const { ctx_.state.update(fn); }

    private:
        SimContext &ctx_;
        const std::string &node_;
        nlohmann::json state_;

    public:
        const unsigned long number;
        void *const arg;
    };

protected:
    // The node's answer: a result, or -1 with errno. Faults of the node and
    // of the request number were handled before.
    virtual int serve(Request &req) = 0;

    static int refuse(int e) {
        errno = e;
        return -1;
    }

private:
    std::string node_;
};

// A section of the machine ("asr"): the profile's overlaid by the run's
// state's; null when neither has it.
nlohmann::json hardware_section(const nlohmann::json &profile, const nlohmann::json &state, const char *section);

// Registers /dev/vdnhealth/<node>, served by Device while the profile
// lists the node.
template <typename Device>
void register_health_node(const char *node) {
    register_sim_device(std::string("/dev/vdnhealth/") + node,
                        [name = std::string(node)](const nlohmann::json &profile) -> std::unique_ptr<SimDevice> {
                            if (!health_node_listed(profile, name))
                                return nullptr;
                            return std::make_unique<Device>();
                        });
}

}  // namespace vsx::sim
