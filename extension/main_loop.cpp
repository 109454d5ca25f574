/*
 * Folds Net-SNMP's timer, the bridge's next deadline and the caller's ceiling into one pselect
 * wait over Net-SNMP's descriptors and the link's socket. What wakes it decides the rest: the
 * link's datagrams go to the bridge, other descriptors to Net-SNMP. Deadlines, alarms and finished
 * delegated requests are then looked at whatever the cause, in that order.
 */
#include "main_loop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/select.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "log.h"

namespace {

bool earlier(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec to_timespec(std::chrono::nanoseconds ns)
{
    // A deadline already past gives a negative count, which pselect refuses, so it becomes a zero
    // wait. 1500000000 ns gives 1 s and 500000000 ns.
    const auto n = std::max(ns.count(), std::chrono::nanoseconds::rep{0});
    return {static_cast<time_t>(n / 1000000000), static_cast<long>(n % 1000000000)};
}

}  // namespace

bool main_loop_step(PeerLink &link, GroupBridge &bridge, const sigset_t *wait_mask,
                    std::chrono::nanoseconds longest_wait)
{
    bridge.apply_queued();
    int numfds = 0;
    fd_set readfds;
    FD_ZERO(&readfds);
    timeval tv{LONG_MAX, 0};
    int block = 0;
    snmp_select_info(&numfds, &readfds, &tv, &block);
    FD_SET(link.fd(), &readfds);
    if (link.fd() >= numfds)
        numfds = link.fd() + 1;
    timespec ts{tv.tv_sec, tv.tv_usec * 1000};
    // With block set Net-SNMP has no timer pending, so ts counts for nothing until a limit below
    // replaces it.
    bool timed = !block;
    // Wake up when a peer manager's time to answer runs out.
    const auto deadline = bridge.next_deadline();
    if (deadline != GroupBridge::clock_type::time_point::max()) {
        const timespec until = to_timespec(deadline - GroupBridge::clock_type::now());
        if (!timed || earlier(until, ts))
            ts = until;
        timed = true;
    }
    if (longest_wait != std::chrono::nanoseconds::max()) {
        const timespec limit = to_timespec(longest_wait);
        if (!timed || earlier(limit, ts))
            ts = limit;
        timed = true;
    }
    const int n = pselect(numfds, &readfds, nullptr, nullptr, timed ? &ts : nullptr, wait_mask);
    if (n < 0) {
        // The steps below are skipped; a deadline that passed meanwhile makes the next wait zero.
        if (errno == EINTR)
            return true;
        agentlog_fprintf(stderr, "select() failed: %s\n", std::strerror(errno));
        return false;
    }
    if (n == 0) {
        snmp_timeout();
    } else {
        if (FD_ISSET(link.fd(), &readfds)) {
            FD_CLR(link.fd(), &readfds);
            bridge.on_readable();
        }
        snmp_read(&readfds);
    }
    // Runs after on_readable, so an answer that came in the same pass as its deadline is still
    // taken.
    bridge.expire(GroupBridge::clock_type::now());
    run_alarms();
    netsnmp_check_outstanding_agent_requests();
    return true;
}
