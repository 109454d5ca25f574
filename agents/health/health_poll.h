// One poll of the health agent: the hardware groups in their fixed order,
// each under its own run condition.
#pragma once

#include <functional>
#include <vector>

// What decides whether a group runs on a poll.
enum class group_gate {
    always,
    event_log,        // the event log is present (evt_present non-zero)
    temperature,      // the temperature probe succeeded at start-up
    redundant_fans,   // the redundant-fan probe succeeded at start-up
    power_supplies,   // the power-supply probe succeeded (re-probed by the poll)
};

struct poll_group {
    const char *name;
    // 0 when the group refreshed its objects (also when its hardware is
    // absent), non-zero when the agent cannot go on.
    std::function<int()> poll;
    group_gate gate;
    bool result_ignored;   // the poll goes on whatever the group answers
};

// The agent's groups in poll order.
const std::vector<poll_group> &default_poll_groups();
// The groups the poll runs: the default ones unless replaced (tests).
void set_poll_groups(std::vector<poll_group> groups);
void reset_poll_groups();

// The body of get_data: cancels the pending alarm, runs the groups (while
// the power-supply probe fails, re-probes it instead of polling the power
// supplies, on at most POWER_SUPPLY_REPROBES_MAX polls), then re-arms the
// alarm with the poll time. The first group that answers non-zero (unless
// its result is ignored) ends the poll with -1 and the alarm left disarmed.
int poll_once();
