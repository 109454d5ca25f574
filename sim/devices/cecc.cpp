// The simulated memory error node /dev/vdnhealth/cecc: whether correctable
// error logging is offered and on, and the two requests that change an
// entry of the ROM's memory error logs (see memory_log.h). Every other
// request answers ENOTTY.
//
// Profile, section "ecc" (overlaid by the run's state, see health_node.h):
//   supported N   ECC_GET_SUPPORTED (uint32; absent: 0)
//   enabled N     ECC_GET_ENABLED (uint32; absent: 0)
// ECC_MARK_REPAIRED and ECC_CLEAR_COUNT take the entry's index as the
// argument itself (never an address): they set the repaired flag of that
// entry of the critical log, or clear the count of that entry of the
// correctable log, in the run's state (an entry given by fields keeps its
// form), and log it. An index beyond the log, or a log the ROM does not
// keep, fails with EINVAL.
// Faults: cecc.fail.<request> N, cecc.dead 1.
#include <sys/cecc.h>

#include <cstring>

#include "health_node.h"
#include "memory_log.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

class CeccDevice final : public HealthNode {
public:
    CeccDevice() : HealthNode("cecc") {}

private:
    int serve(Request &req) override {
        switch (req.number) {
        case ECC_GET_SUPPORTED:
        case ECC_GET_ENABLED: {
            if (!req.arg)
                return refuse(EFAULT);
            const json ecc = req.hardware("ecc");
            const json *word = json_member(ecc, req.number == ECC_GET_SUPPORTED ? "supported" : "enabled");
            const uint32_t value = word ? static_cast<uint32_t>(json_number(*word, 0)) : 0;
            std::memcpy(req.arg, &value, sizeof value);
            return 0;
        }
        case ECC_MARK_REPAIRED:
            return change_entry(req, MemoryLog::critical);
        case ECC_CLEAR_COUNT:
            return change_entry(req, MemoryLog::correctable);
        default:
            return refuse(ENOTTY);
        }
    }

    static int change_entry(Request &req, MemoryLog kind) {
        const uintptr_t index = reinterpret_cast<uintptr_t>(req.arg);
        const bool repair = kind == MemoryLog::critical;
        const std::string what = std::string(repair ? "mark repaired " : "clear count of ") + memory_log_name(kind) +
                                 " entry " + std::to_string(index);
        const std::string key = memory_log_key(kind);
        const std::optional<json> log = effective_memory_log(find_dotted(req.profile(), key), find_dotted(req.state(), key));
        const size_t count = log ? memory_log_entries(kind, *log, nullptr).size() : 0;
        if (index >= count) {
            req.log(what + ": refused, the log holds " + std::to_string(count) + " entries");
            return refuse(EINVAL);
        }
        const std::string at = key + ".entries." + std::to_string(index);
        bool written = false;
        req.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            const json *mine = find_dotted(req.profile(), at);
            const json *run = find_dotted(doc, at);
            const json entry = overlay(mine ? *mine : json(), run ? *run : json());
            LogEntry bytes;
            std::string why, error;
            const bool packs = pack_log_entry(kind, entry, bytes, why);
            if (packs && entry.is_object()) {
                written = set_dotted(doc, at + (repair ? ".repaired" : ".count"), repair ? 1 : 0, error);
                return;
            }
            if (!packs)
                bytes.fill(0);
            if (repair)
                bytes[0] |= 0x80;
            else
                bytes[0] = 0;
            written = set_dotted(doc, at, sim_encode_hex(bytes.data(), bytes.size()), error);
        });
        if (!written) {
            req.log(what + ": the state does not take it");
            return refuse(EIO);
        }
        req.log(what);
        return 0;
    }
};

}  // namespace

void register_cecc_device() { register_health_node<CeccDevice>("cecc"); }

}  // namespace vsx::sim
