// The resilient memory of the simulated data tables, from the profile's
// section resilient_memory {words [nine uint32], state}: command 1700 (the
// nine configuration words; missing ones are 0) and 1701 (the state).
#include <sys/cdt_power_conv.h>

#include <algorithm>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

constexpr const char *kSection = "resilient_memory";

uint32_t word(const json &v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(json_number(v, 0), 0, UINT32_MAX));
}

int config(const CdtQuery &q, CdtReply &reply) {
    const json section = q.req.hardware(kSection);
    const json *words = json_member(section, "words");
    if (!words || !words->is_array())
        return 0;
    for (size_t k = 0; k < CDT_RES_MEM_WORDS && k < words->size(); ++k)
        reply.u32(offsetof(cdt_res_mem_config, word) + 4 * k, word((*words)[k]));
    return 0;
}

int state(const CdtQuery &q, CdtReply &reply) {
    const json section = q.req.hardware(kSection);
    if (const json *s = json_member(section, "state"))
        reply.u32(offsetof(cdt_res_mem_state, state), word(*s));
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_RES_MEM_CONFIG, config},
    {CDT_RES_MEM_STATE, state},
};

}  // namespace

std::span<const CdtCommand> cdt_resilient_memory_commands() { return kCommands; }

}  // namespace vsx::sim
