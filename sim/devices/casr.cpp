// The simulated automatic server recovery node /dev/vdnhealth/casr, and the
// platform commands around the ASR daemon vdnasrd. Every other request
// answers ENOTTY.
//
// Profile, section "asr" (overlaid by the run's state, see health_node.h):
//   info {major, minor, timeout, base_io}   ASR_GET_INFO (asr_info_block;
//                        absent fields 0)
//   status N             ASR_GET_STATUS (int32; absent: 0)
//   state N              ASR_GET_STATE (int32; absent: 0). ASR_DISABLE and
//                        ASR_ENABLE (argument 0, else EINVAL) write 0 and 1
//                        into the run's state, logged.
//   daemon "running"     the daemon runs: the check
//                        "/bin/ps -u root | /bin/grep vdnasrd" answers a
//                        line holding "vdnasrd" (else nothing, status 1)
//   daemon_fails N       while not 0, a start of the daemon leaves it
//                        stopped (vsxsim inject asr.daemon_fails 1)
// The start, "/usr/bin/varden/asr/vdnasrd", may come after nohup, setsid
// or exec, with its streams on /dev/null (<, >, >>, 2>, &>, 2>&1) and a
// trailing "&". Nothing is run: the start writes asr.daemon "running" into
// the run's state and the command log records it.
// Faults: casr.fail.<request> N, casr.dead 1.
#include <sys/casr.h>

#include <cstring>
#include <regex>

#include "health_node.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

constexpr const char *kDaemonCheck = "/bin/ps -u root | /bin/grep vdnasrd";

class CasrDevice final : public HealthNode {
public:
    CasrDevice() : HealthNode("casr") {}

private:
    int serve(Request &req) override {
        switch (req.number) {
        case ASR_GET_INFO:
        case ASR_GET_STATUS:
        case ASR_GET_STATE:
            return answer(req);
        case ASR_DISABLE:
        case ASR_ENABLE:
            return switch_timer(req, req.number == ASR_ENABLE);
        default:
            return refuse(ENOTTY);
        }
    }

    static int answer(Request &req) {
        if (!req.arg)
            return refuse(EFAULT);
        const json asr = req.hardware("asr");
        if (req.number == ASR_GET_INFO) {
            const json *info = json_member(asr, "info");
            auto field = [&](const char *key) {
                const json *v = info ? json_member(*info, key) : nullptr;
                return v ? json_number(*v, 0) : 0;
            };
            asr_info_block block{};
            block.major = static_cast<uint8_t>(field("major"));
            block.minor = static_cast<uint8_t>(field("minor"));
            block.timeout = static_cast<uint8_t>(field("timeout"));
            block.base_io = static_cast<uint16_t>(field("base_io"));
            std::memcpy(req.arg, &block, sizeof block);
            return 0;
        }
        const json *word = json_member(asr, req.number == ASR_GET_STATUS ? "status" : "state");
        const int32_t value = word ? static_cast<int32_t>(json_number(*word, 0)) : 0;
        std::memcpy(req.arg, &value, sizeof value);
        return 0;
    }

    static int switch_timer(Request &req, bool enable) {
        const char *what = enable ? "enable" : "disable";
        if (req.arg) {
            req.log(std::string(what) + ": refused, the argument is not 0");
            return refuse(EINVAL);
        }
        const int32_t state = enable ? ASR_STATE_ENABLED : 0;
        req.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            json &asr = doc["asr"];
            if (!asr.is_object())
                asr = json::object();
            asr["state"] = state;
        });
        req.log(std::string(what) + " (state " + std::to_string(state) + ")");
        return 0;
    }
};

json asr_of(SimContext &ctx, const json &state) { return hardware_section(ctx.profile, state, "asr"); }

bool daemon_running(const json &asr) {
    const json *d = json_member(asr, "daemon");
    return d && d->is_string() && d->get<std::string>() == "running";
}

// The daemon's start line: the program, optional wrappers before it, its
// streams on /dev/null, and a trailing "&". Sets background for the "&".
bool daemon_start(const std::string &command, bool &background) {
    static const std::regex form(R"(^\s*((nohup|setsid|exec)\s+)*/usr/bin/varden/asr/vdnasrd)"
                                 R"((\s*(\d?>>?|&>|<)\s*/dev/null|\s*\d?>&\s*\d)*\s*(&)?\s*$)");
    std::smatch m;
    if (command.size() > 512 || !std::regex_match(command, m, form))
        return false;
    background = m[5].matched;
    return true;
}

}  // namespace

void register_casr_device() {
    register_health_node<CasrDevice>("casr");

    register_sim_command("ps", [](SimContext &ctx, const std::string &command, std::string &output, int &status) {
        if (command != kDaemonCheck)
            return false;
        const bool running = daemon_running(asr_of(ctx, ctx.state.read()));
        output = running ? "  731 ?        00:00:00 vdnasrd\n" : "";
        status = running ? 0 : 1;
        return true;
    });

    register_sim_command("vdnasrd", [](SimContext &ctx, const std::string &command, std::string &output, int &status) {
        bool background = false;
        if (!daemon_start(command, background))
            return false;
        bool started = false;
        ctx.state.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            const json asr_now = asr_of(ctx, doc);
            const json *fails = json_member(asr_now, "daemon_fails");
            if (fails && json_number(*fails, 1) != 0)
                return;
            json &asr = doc["asr"];
            if (!asr.is_object())
                asr = json::object();
            asr["daemon"] = "running";
            started = true;
        });
        ctx.state.append_log("commands", started ? "vdnasrd: running" : "vdnasrd: injected daemon_fails, not started");
        output.clear();
        status = started || background ? 0 : 1;
        return true;
    });
}

}  // namespace vsx::sim
