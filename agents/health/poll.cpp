// The poll: the hardware groups in order, the power-supply re-probe, the
// alarm.
#include "health_poll.h"

#include <unistd.h>

#include <sys/cdt.h>

#include "agent.h"
#include "envmond.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"

namespace {

// The order of the rows is the order of the poll. A group that fails ends the poll unless its last
// field is true, so the rows after it do not run that time; only poll_power_converters may fail
// without this effect.
std::vector<poll_group> make_default_groups()
{
    // name, operation, gate, result ignored
    return {
        {"poll_critical_log", poll_critical_log, group_gate::always, false},
        {"poll_correctable_log", poll_correctable_log, group_gate::always, false},
        {"poll_event_log", poll_event_log, group_gate::event_log, false},
        {"poll_asr", poll_asr, group_gate::always, false},
        {"poll_ftps", poll_ftps, group_gate::always, false},
        {"poll_thermal", poll_thermal, group_gate::always, false},
        {"poll_fans", poll_fans, group_gate::always, false},
        {"poll_mgmt_info", poll_mgmt_info, group_gate::always, false},
        {"poll_res_mem", poll_res_mem, group_gate::always, false},
        {"poll_temperature", poll_temperature, group_gate::temperature, false},
        {"poll_redundant_fans", poll_redundant_fans, group_gate::redundant_fans, false},
        {"poll_power_supplies", poll_power_supplies, group_gate::power_supplies, false},
        {"poll_eisa_util", poll_eisa_util, group_gate::always, false},
        {"poll_pci_util", poll_pci_util, group_gate::always, false},
        {"poll_power_converters", poll_power_converters, group_gate::always, true},
    };
}

// The table in force, copied from the defaults on first use, so that replacing it leaves the
// defaults intact for reset_poll_groups.
std::vector<poll_group> &groups()
{
    static std::vector<poll_group> table = default_poll_groups();
    return table;
}

// Whether the group runs on this poll. A failed power-supply probe is
// tried again instead, on at most POWER_SUPPLY_REPROBES_MAX polls; one that
// succeeds lets the group run from the next poll on.
bool gate_open(group_gate gate)
{
    driver_variables &v = g_driver_vars;
    switch (gate) {
    case group_gate::always:
        return true;
    case group_gate::event_log:
        return v.evt_present != 0;
    case group_gate::temperature:
        return v.temperature_probe == 0;
    case group_gate::redundant_fans:
        return v.redundant_fan_probe == 0;
    case group_gate::power_supplies:
        if (v.power_supply_probe == 0)
            return true;
        // The try is counted before its outcome is known, so a failed probe uses one up. At the
        // limit no further probe is made here.
        if (v.power_supply_reprobes < POWER_SUPPLY_REPROBES_MAX) {
            ++v.power_supply_reprobes;
            v.power_supply_probe = health_probe(CDT_POWER_SUPPLY_TABLE, CDT_POWER_SUPPLY_TABLE_LEN);
        }
        return false;
    }
    return false;
}

}  // namespace

const std::vector<poll_group> &default_poll_groups()
{
    static const std::vector<poll_group> table = make_default_groups();
    return table;
}

// Not to be called from within a group's operation: poll_once is then iterating over this same
// vector, and the assignment would invalidate its iterators.
void set_poll_groups(std::vector<poll_group> table)
{
    groups() = std::move(table);
}

void reset_poll_groups()
{
    groups() = default_poll_groups();
}

int poll_once()
{
    // Cancels a pending alarm, so that none falls due while the groups run; the next one is
    // counted from the end of the poll.
    alarm(0);
    for (const poll_group &group : groups()) {
        if (!gate_open(group.gate))
            continue;
        // A row with an empty operation counts as a success. A failure that is not ignored returns
        // before the alarm is set again.
        const int rc = group.poll ? group.poll() : 0;
        if (rc != 0 && !group.result_ignored)
            return -1;
    }
    const uint32_t seconds = get_poll_time();
    // alarm(0) would cancel rather than schedule, so a poll time of 0 becomes one second.
    alarm(seconds == 0 ? 1 : seconds);
    return 0;
}
