// What the health driver's optional nodes share: the request path (standing
// and counted driver faults first, then the node), the hardware a node sees
// and its fault counters.
#include "health_node.h"

#include <cerrno>

#include "sim_internal.h"

namespace vsx::sim {

using nlohmann::json;

int HealthNode::ioctl(SimContext &ctx, unsigned long request, void *arg) {
    Request req(ctx, node_, ctx.state.read(), request, arg);
    if (req.standing("dead") || req.take("fail." + std::to_string(request)))
        return refuse(EIO);
    errno = 0;
    return serve(req);
}

json hardware_section(const json &profile, const json &state, const char *section) {
    const json *mine = profile.is_object() ? find_dotted(profile, section) : nullptr;
    const json *run = find_dotted(state, section);
    return overlay(mine ? *mine : json(), run ? *run : json());
}

json HealthNode::Request::hardware(const char *section) const { return hardware_section(ctx_.profile, state_, section); }

bool HealthNode::Request::standing(const std::string &key) const {
    const json *v = find_dotted(state_, node_ + "." + key);
    if (!v || json_number(*v, 0) == 0)
        return false;
    log("injected " + key);
    return true;
}

bool HealthNode::Request::take(const std::string &key) const {
    const std::string path = node_ + "." + key;
    const json *seen = find_dotted(state_, path);
    if (!seen || json_number(*seen, 0) <= 0)
        return false;
    // Counted again under the lock: another process may have taken the last.
    bool taken = false;
    int64_t left = 0;
    ctx_.state.update([&](json &doc) {
        json *counter = find_dotted(doc, path);
        int64_t n = counter ? json_number(*counter, 0) : 0;
        if (n <= 0)
            return;
        left = n - 1;
        *counter = left;
        taken = true;
    });
    if (taken)
        log("injected " + key + " (" + std::to_string(left) + " left)");
    return taken;
}

void HealthNode::Request::log(const std::string &line) const {
    ctx_.log_request(node_ + ": " + line);
}

}  // namespace vsx::sim
