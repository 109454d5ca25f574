// health/res_mem: resilient memory from the firmware's data tables, and
// trap 6047.
#include "res_mem.h"

#include <array>
#include <cstring>

#include <sys/cdt_power_conv.h>

#include "agent.h"
#include "agent_obj.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"

namespace {

constexpr char RES_MEM_OBJECT[] = "res_mem";
constexpr uint32_t DATA_SIZE = 16;
constexpr agent_item ITEMS[] = {
    {RES_MEM_ACTIVE, "vdnHeResilientMemTypeActive", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {RES_MEM_AVAILABLE, "vdnHeResilientMemTypeAvailable", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {RES_MEM_STATUS, "vdnHeResilientMemStatus", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {RES_MEM_CONDITION, "vdnHeResilientMemCondition", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
};

constexpr int32_t STATUS_OTHER = 1;
constexpr int32_t STATUS_ENGAGED = 4;
constexpr char ENGAGED_TEXT[] =
    "The Resilient Memory subsystem has detected a memory  fault. On line spare memory is engaged.\n";

// The status and condition of each state of request 1701; any other state
// (and a failed request) is status 1, condition 1.
constexpr struct {
    uint32_t state;
    int32_t status;
    int32_t condition;
} STATES[] = {
    {0, 2, COND_OK},
    {1, 3, COND_OK},
    {2, STATUS_ENGAGED, COND_DEGRADED},
};

constexpr int32_t NO_STATUS = -1;

// What the group keeps for the life of the process.
struct res_mem_state {
    bool started = false;
    std::array<uint8_t, DATA_SIZE> written{};   // the data as last written
    int32_t status = NO_STATUS;                 // for trap 6047; stays 4 once trapped
};
res_mem_state g;
res_mem_trap_sender g_send = send_trap;

struct values {
    int32_t active = 2;
    int32_t available = 0;
    int32_t status = STATUS_OTHER;
    int32_t condition = COND_OTHER;
};

// The type from the words of request 1700, and the status and condition
// from request 1701 when the words name any resilient memory.
values read_res_mem()
{
    values v;
    cdt_res_mem_config config{};
    cdt_read(CDT_RES_MEM_CONFIG, 0, &config, sizeof config);
    const uint32_t *w = config.word;
    if (w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 0)
        return v;
    if (w[4] != 0) {
        v.available = 1;
        if (w[7] != 0)
            v.active = 3;
    } else if (w[6] != 0 || w[8] != 0) {
        v.active = 1;
    }
    cdt_res_mem_state state{};
    if (cdt_read(CDT_RES_MEM_STATE, 0, &state, sizeof state) == -1)
        return v;
    for (const auto &s : STATES)
        if (s.state == state.state) {
            v.status = s.status;
            v.condition = s.condition;
        }
    return v;
}

}  // namespace

void res_mem_reset()
{
    g = res_mem_state{};
    g_send = send_trap;
}

void res_mem_set_trap_sender(res_mem_trap_sender sender)
{
    g_send = sender != nullptr ? sender : send_trap;
}

int poll_res_mem()
{
    obj_rec *obj = agent_obj(!g.started, RES_MEM_OBJECT, DATA_SIZE, ITEMS);
    if (obj == nullptr)
        return -1;
    g.started = true;
    const values v = read_res_mem();
    agent_set_int(obj, RES_MEM_ACTIVE, v.active);
    agent_set_int(obj, RES_MEM_AVAILABLE, v.available);
    agent_set_int(obj, RES_MEM_STATUS, v.status);
    agent_set_int(obj, RES_MEM_CONDITION, v.condition);
    if (std::memcmp(obj_data(obj), g.written.data(), DATA_SIZE) != 0) {
        agent_obj_write(obj);
        std::memcpy(g.written.data(), obj_data(obj), DATA_SIZE);
    }
    if (g.status == NO_STATUS) {
        g.status = v.status;
    } else if (g.status != STATUS_ENGAGED && v.status == STATUS_ENGAGED) {
        g.status = STATUS_ENGAGED;
        g_send(nullptr, nullptr, 0, ENGAGED_TEXT, RES_MEM_ENGAGED_TRAP);
    }
    return 0;
}
