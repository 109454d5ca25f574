// One pass of vsxagentx's main loop, on its own so that the extension's
// fuzz target can drive the loop as the daemon does.
#pragma once

#include <chrono>
#include <csignal>

#include "group_bridge.h"
#include "peer_link.h"

// Applies the queued registrations, waits (with wait_mask as the signal
// mask, or the current one when null) until Net-SNMP's sockets or the link
// have something or a time-out is due, then takes what came: the link's
// datagrams, Net-SNMP's packets or time-outs, the peer managers' late
// answers, Net-SNMP's alarms, and the delegated requests that are done.
// The wait is at most longest_wait. Returns false when waiting failed.
bool main_loop_step(PeerLink &link, GroupBridge &bridge, const sigset_t *wait_mask,
                    std::chrono::nanoseconds longest_wait = std::chrono::nanoseconds::max());
