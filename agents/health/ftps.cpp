// health/ftps, the summary of the fault-tolerant power supplies: a status
// and a condition from the power-supply data table (the worst bay), or
// from ccsm request 36 when the firmware has no table. Fifth in the poll;
// reports into slot 4 of the roll-up and sends trap 6028 when the supplies
// become degraded.
#include <cstring>

#include <sys/ccsm.h>
#include <sys/cdt_power.h>

#include "agent_obj.h"
#include "envmond.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"
#include "power_supply.h"

namespace {

constexpr char FTPS_OBJECT[] = "ftps";

// The object's data: the status word, then the condition word, as ccsm
// request 36 writes them. Item 0 shows the second word.
struct ftps_words {
    int32_t status;
    int32_t condition;
};
static_assert(sizeof(ftps_words) == 8 && offsetof(ftps_words, condition) == 4);

enum ftps_status : int32_t {
    FTPS_FROM_TABLE = 1,      // also: a request failed
    FTPS_NOT_SUPPORTED = 2,
    FTPS_NO_CONDITION = 3,    // the ccsm words hold no condition
};

constexpr agent_item FTPS_ITEMS[] = {
    {0, "vdnHeFltTolPwrSupplyCondition", ITEM_SIGNED, ACCESS_RD, 4, offsetof(ftps_words, condition), nullptr},
    {1, "vdnHeFltTolPwrSupplyStatus", ITEM_SIGNED, ACCESS_RD, 4, offsetof(ftps_words, status), nullptr},
};

struct ftps_group {
    bool created = false;
    ftps_words written{-1, -1};
    int32_t trap_condition = 0;   // the condition at the last trap decision
    condition_latch latch;
};
ftps_group g_ftps;

// The worst bay of the power-supply table; failed (4) when the table cannot
// be read whole.
int32_t table_condition()
{
    cdt_ps_table table{};
    if (cdt_read(CDT_POWER_SUPPLY_TABLE, 0, &table, sizeof table) == -1 || table.supported == 0)
        return COND_FAILED;
    int32_t worst = COND_OK;
    for (int i = 0; i < table.count; ++i) {
        ps_record bay;
        if (read_power_supply(bay, static_cast<uint8_t>(i), table.redundancy) == -1)
            return COND_FAILED;
        if (bay.condition == COND_FAILED)
            return COND_FAILED;
        if (bay.condition == COND_DEGRADED)
            worst = COND_DEGRADED;
    }
    return worst;
}

}  // namespace

int poll_ftps()
{
    ftps_group &g = g_ftps;
    const driver_variables &v = g_driver_vars;
    obj_rec *obj = g.created ? agent_obj_find(FTPS_OBJECT) : agent_obj_create(FTPS_OBJECT, sizeof(ftps_words),
                                                                              FTPS_ITEMS);
    if (obj == nullptr)
        return -1;
    g.created = true;

    ftps_words words{};
    std::memcpy(&words, obj_data(obj), sizeof words);
    if ((v.csm_status & CSM_STATUS_PRESENT) == 0 && v.ccsm_flag_54 == 0) {
        words = {FTPS_NOT_SUPPORTED, COND_OTHER};
    } else if (v.power_supply_probe == 0) {
        words = {FTPS_FROM_TABLE, table_condition()};
    } else {
        bool adjust = true;
        if (v.ccsm_flag_54 == 0 && health_request(g_health_dev.ccsm, CSM_GET_POWER_STATUS, &words) != 0) {
            words = {FTPS_FROM_TABLE, COND_FAILED};
            adjust = false;
        }
        if (adjust && words.condition <= 0)
            words = {FTPS_NO_CONDITION, COND_OTHER};
    }
    std::memcpy(obj_data(obj), &words, sizeof words);

    // Degraded reaches the roll-up whether or not an ok came before it, so
    // a supply degraded from start-up shows in health/health.
    report_condition(g.latch, words.condition, SLOT_FTPS);

    if (std::memcmp(&words, &g.written, sizeof words) != 0) {
        agent_obj_write(obj);
        if (words.condition == COND_DEGRADED && words.condition != g.trap_condition)
            power_trap()(nullptr, nullptr, 0, "The server power supply status has become degraded.\n",
                         FTPS_DEGRADED_TRAP);
        g.trap_condition = words.condition;
        g.written = words;
    }
    return 0;
}

void ftps_reset_for_tests()
{
    g_ftps = ftps_group{};
}
