#!/bin/bash
# envmond.sh: the health agent's start-up, the cost of one poll, its memory
# over 1,000 polls, and the time from a correctable memory error to its trap.
#
# Two machines, each the bundled server with the simulated waits shortened
# a hundredfold: "server" as bundled, and "full-logs", whose correctable and
# critical ROM logs hold 64 entries each (none at the correctable threshold,
# every critical one repaired, so no trap is sent). For each, it starts the
# test peer and vsxenvmond -p 3600 and reports the time from the start to
# the agent's registration: start-up includes the first complete poll, and
# the agent registers only after it. Then it drives 1,000 polls: each one is
# a SIGALRM followed by a ping, which the agent answers only after the poll
# the alarm started; the cost of a poll is that round trip less a ping alone
# (measured first). VmRSS and VmHWM are sampled after polls 10, 100, 500 and
# 1000.
#
# The event log: three machines with the event log switched on and 100,
# 1,000 and 5,000 entries. For each, the start-up time (its first poll reads
# the whole log and creates an object per entry) against the bundled
# server's; then 100 rounds that change one entry through vsxsim inject and
# poll (a one-entry read), less 100 rounds of the inject and a ping alone;
# on the 1,000-entry log, VmRSS over 1,000 such polls.
#
# Redundant fans: bench_redundant_fans times the group's poll with 6
# (bundled), 10, 40 and 160 fans and the simulated node's requests alone;
# then VmRSS over 1,000 polls of the agent on a 160-fan machine.
#
# Then the trap path: snmptrapd, snmpd, vsxagentx, vsxhostgated and
# vsxenvmond -p 1 on the bundled server; five times, the first entry of the
# correctable log is set at the threshold and the time until trap 6029
# reaches snmptrapd is taken (two polls by design: the entry pass sees the
# entry, the next status step degrades and traps), then the entry's count is
# cleared by SET, which makes the log ok and arms the trap again. Measures and prints only.
#
# Then the temperature sensors and the thermal state (envmond_thermal.sh).
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

POLLS=1000
PINGS=200
ROUNDS=5
SAMPLES=" 10 100 500 1000 "
HEALTH=/var/spool/varden/server/registry/health
ENT=1.3.6.1.4.1.30187

need_programs envmond vsxtestpeer vsxenvmond vsxmbox-server vsxsim vsxagentx vsxhostgated bench_redundant_fans

bench_begin envmond server
registrations() { grep -c "registered vsxenvmond" "$work/peer.log" || true; }

# The two machines.
fast_profile server "$work/server.json"
python3 - "$work/server.json" "$work/full-logs.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
logs = d.setdefault("crom", {}).setdefault("memory_log", {})
logs["correctable"] = {"entries": [{"count": 1 + i % 4, "time": "2003-04-17 13", "syndrome": "0x%02x00" % (1 + i % 8),
                                    "ddr": "0x0040"} for i in range(64)]}
logs["critical"] = {"entries": [{"type": 1 + i % 37, "repaired": 1, "time": "2003-04-17 13", "info": "00 00 00 00"}
                                for i in range(64)]}
json.dump(d, open(sys.argv[2], "w"))
PY

start_test_peer "$work/peer.log"
for machine in server full-logs; do
    rm -rf "$work/$machine.json.state"
    before=$(registrations)
    t0=$(now)
    VSX_SIM="$work/$machine.json" "$bin/vsxenvmond" -p 3600 >"$work/agent-$machine.log" 2>&1 &
    agent_pid=$!
    await_agent "$work/agent-$machine.log" more_than "$before" registrations
    t1=$(now)
    objects=$(find "$HEALTH" -type f | wc -l)
    awk -v a="$t0" -v b="$t1" -v p="$machine" -v n="$objects" \
        'BEGIN { printf "%s: start-up with the first poll in %.3f s, %d objects (simulated waits / 100)\n", p, b - a, n }'

    measure_polls "$agent_pid"
    stop_agent_of "$HEALTH"
    echo
done
# start_agent MACHINE [COUNT]: vsxenvmond -p 3600 on it; startup holds the
# seconds from the start to its registration (its start-up with the first
# poll), which COUNT (registrations: the test peer's) sees in a peer's log.
start_agent() {
    rm -rf "$work/$1.json.state"
    local before t0 t1 count=${2:-registrations}
    before=$($count)
    t0=$(now)
    VSX_SIM="$work/$1.json" "$bin/vsxenvmond" -p 3600 >"$work/agent-$1.log" 2>&1 &
    agent_pid=$!
    await_agent "$work/agent-$1.log" more_than "$before" "$count"
    t1=$(now)
    startup=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
}
stop_agent() { stop_agent_of "$HEALTH"; }
# change_entry MACHINE ROUND: the first entry's severity changes (2 or 3).
change_entry() {
    VSX_SIM="$work/$1.json" "$bin/vsxsim" inject event_log.entries.0.severity $((2 + $2 % 2)) >/dev/null
}

start_agent server
base=$startup
stop_agent
echo "event log (bundled server without it: start-up $base s):"
for entries in 100 1000 5000; do
    python3 - "$work/server.json" "$work/log$entries.json" "$entries" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["event_log"] = {"present": 1, "entries": [
    {"number": i + 1, "severity": 2, "class": 3, "code": 4, "initial": "2003-04-17 13:05",
     "updated": "2003-04-17 13:05", "count": 1, "data": "01 01"} for i in range(int(sys.argv[3]))]}
json.dump(d, open(sys.argv[2], "w"))
PY
    machine=log$entries
    start_agent "$machine"
    objects=$(find "$HEALTH" -name 'event_log.*' | wc -l)
    q0=$(now)
    for ((i = 1; i <= 100; i++)); do change_entry "$machine" "$i"; ping_agent; done
    q1=$(now)
    kill -ALRM "$agent_pid"; ping_agent   # the changes so far, read whole
    p0=$(now)
    for ((i = 1; i <= 100; i++)); do change_entry "$machine" "$i"; kill -ALRM "$agent_pid"; ping_agent; done
    p1=$(now)
    awk -v s="$startup" -v b="$base" -v n="$entries" -v o="$objects" -v a="$q0" -v c="$q1" -v d="$p0" -v e="$p1" \
        'BEGIN { printf "  %5d entries: start-up %.3f s (%d entry objects; the whole-log read and its objects about %.3f s); a one-entry read about %.2f ms a poll\n",
                        n, s, o, s - b, 1000 * ((e - d) - (c - a)) / 100 }'
    if [ "$entries" -eq 1000 ]; then
        mem_header "$agent_pid"
        for ((i = 1; i <= POLLS; i++)); do
            change_entry "$machine" "$i"
            kill -ALRM "$agent_pid"
            ping_agent
            mem_sample "$agent_pid" "$i"
        done
        mem_verdict
    fi
    stop_agent
done
echo

# Redundant fans: the group's poll by fan count with the simulated node's
# share (bench_redundant_fans), then the agent's memory over 1,000 polls of
# a machine with 160 fans in groups of three.
redundant_fans_section() {
    echo "redundant fans:"
    "$bin/bench_redundant_fans" --benchmark_min_time=0.2 2>/dev/null | sed -n '/^redundant-fan poll/,$p'
    python3 - "$work/server.json" "$work/fans160.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["fans"] = {"supported": 1, "list": [
    {"location": i % 4, "present": True, "hot_plug": True, "type": 1, "speed": 1, "redundant": True,
     "member": True, "group": (i // 3) % 32, "needed": 2} for i in range(160)]}
json.dump(d, open(sys.argv[2], "w"))
PY
    start_agent fans160
    echo "  160 fans: start-up $startup s, $(find "$HEALTH" -name 'redundantfan.*' | wc -l) fan objects; memory over $POLLS polls:"
    mem_header "$agent_pid"
    for ((i = 1; i <= POLLS; i++)); do
        kill -ALRM "$agent_pid"
        ping_agent
        mem_sample "$agent_pid" "$i"
    done
    mem_verdict
    stop_agent
}
redundant_fans_section
# Power converters and resilient memory on server-rich (16 converters, the
# event log on with 500 entries): the cost of a poll there against the same
# machine without the converter table (supported 0) and without resilient
# memory (all words 0, so no state request), each over 200 polls less 200
# pings alone; then VmRSS over 1,000 polls while the first converter's
# fault is switched on and off every poll (a condition trap each time it
# degrades).
poll_cost_ms() {   # poll_cost_ms: ms a poll of the running agent takes, less a ping alone
    local q0 q1 p0 p1 i
    q0=$(now)
    for ((i = 1; i <= 200; i++)); do ping_agent; done
    q1=$(now)
    p0=$(now)
    for ((i = 1; i <= 200; i++)); do kill -ALRM "$agent_pid"; ping_agent; done
    p1=$(now)
    awk -v a="$q0" -v b="$q1" -v c="$p0" -v d="$p1" 'BEGIN { printf "%.3f", 1000 * ((d - c) - (b - a)) / 200 }'
}
fast_profile server-rich "$work/rich.json"
python3 - "$work/rich.json" "$work" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["power_converters"]["supported"] = 0
json.dump(d, open(sys.argv[2] + "/rich-noconv.json", "w"))
d = json.load(open(sys.argv[1]))
d["resilient_memory"]["words"] = [0] * 9
json.dump(d, open(sys.argv[2] + "/rich-nores.json", "w"))
PY
declare -A cost
for machine in rich rich-noconv rich-nores; do
    start_agent "$machine"
    cost[$machine]=$(poll_cost_ms)
    stop_agent
done
awk -v all="${cost[rich]}" -v noconv="${cost[rich-noconv]}" -v nores="${cost[rich-nores]}" \
    'BEGIN { printf "server-rich: about %.2f ms a poll; of it the 16 power converters (33 requests) about %.2f ms, resilient memory (2 requests) about %.2f ms\n",
                    all, all - noconv, all - nores }'
start_agent rich
mem_header "$agent_pid"
for ((i = 1; i <= POLLS; i++)); do
    VSX_SIM="$work/rich.json" "$bin/vsxsim" inject power_converters.list.0.fault $([ $((i % 2)) -eq 1 ] && echo true || echo false) >/dev/null
    kill -ALRM "$agent_pid"
    ping_agent
    mem_sample "$agent_pid" "$i"
done
mem_verdict
stop_agent
echo
stop_pid "$peer_pid"
peer_pid=

# The trap path through the whole stack.
rm -rf "$work/server.json.state"
export VSX_SIM=$work/server.json
start_server_stack "$work"
"$bin/vsxenvmond" -p 1 >"$work/agent.log" 2>&1 &
agent_pid=$!
until grep -q "Connect agent: *vsxenvmond" "$work/vsxhostgated.log" 2>/dev/null &&
      sget "$ENT.6.2.3.2.0" | grep -q "INTEGER: 2"; do
    sleep 0.1
done
traps() { grep -c "Trap (6029)" "$work/snmptrapd.log" || true; }
echo "trap 6029 after a correctable entry at the threshold (vsxenvmond -p 1):"
for ((r = 0; r < ROUNDS; r++)); do
    seen=$(traps)
    t0=$(now)
    "$bin/vsxsim" inject crom.memory_log.correctable.entries.0 \
        '{"count": 5, "time": "2003-04-17 13", "syndrome": "0x0300", "ddr": "0x0040"}' >/dev/null
    until [ "$(traps)" -gt "$seen" ]; do sleep 0.01; done
    t1=$(now)
    awk -v a="$t0" -v b="$t1" -v r="$((r + 1))" 'BEGIN { printf "  round %d: %.2f s\n", r, b - a }'
    # Cleared, the log is ok again, which arms the trap for the next round.
    snmpset -v2c -On -t 5 -r 0 -c private 127.0.0.1 "$ENT.6.2.3.4.1.2.0" i 0 >/dev/null
    until sget "$ENT.6.2.3.2.0" | grep -q "INTEGER: 2"; do sleep 0.05; done
done

# The UID light's SET through the same stack: 20 snmpsets that turn it on
# and off in turn (each a check that reads the light, a commit that reads
# and sets it), against 20 snmpgets of the same object.
uid_set_rounds() {
    local uid="$ENT.6.2.12.3.0" i t0 t1 t2
    t0=$(now)
    for ((i = 0; i < 20; i++)); do sget "$uid" >/dev/null; done
    t1=$(now)
    for ((i = 0; i < 20; i++)); do
        snmpset -v2c -On -t 5 -r 0 -c private 127.0.0.1 "$uid" i $((3 + i % 2)) >/dev/null ||
            { echo "envmond: a UID SET was refused" >&2; exit 1; }
    done
    t2=$(now)
    awk -v a="$t0" -v b="$t1" -v c="$t2" \
        'BEGIN { printf "UID SET through snmpd: %.2f ms a SET (a GET of it %.2f ms)\n", 1000 * (c - b) / 20, 1000 * (b - a) / 20 }'
}
uid_set_rounds

source "$(dirname "${BASH_SOURCE[0]}")/envmond_thermal.sh"
thermal_bench
# The power supplies on server-rich (eight bays): the cost of a poll with
# them and with an empty bay table (the difference is what the supply
# summary and the bays, eight reads of four commands each for both, add to
# a poll), VmRSS over 1,000 polls, and the time from a supply fault to trap
# 6050 at snmptrapd with vsxinventd beside the agent (the trap reads the
# server id from its stdeq/sinfo) and vsxenvmond -p 1. Each round injects
# the fault (flags 0x03), waits for 6050, then clears it and waits for 6048.
# The pair is taken twice: as bundled, and with the event log off. On the
# simulated server every driver request reads the run's state again, and
# with the event log on that state holds what the simulated log has handed
# out (500 entries on server-rich), so the first pair is mostly that read.
power_supplies_bench() {
    local machine q0 q1 p0 p1 cost with=
    need_programs envmond vsxinventd
    stop_agent
    # The thermal section stopped the stack; its trap rounds need it again.
    start_server_stack "$work"
    fast_profile server-rich "$work/rich.json"
    python3 - "$work/rich.json" "$work" <<'PY'
import copy, json, sys
d = json.load(open(sys.argv[1]))
for name, event_log, bays in (("rich-nobays", 1, False), ("quiet", 0, True), ("quiet-nobays", 0, False)):
    m = copy.deepcopy(d)
    m["event_log"]["present"] = event_log
    if not bays:
        m["power_supplies"]["bays"] = []
    json.dump(m, open("%s/%s.json" % (sys.argv[2], name), "w"))
PY
    connects() { grep -c "Connect agent: *vsxenvmond" "$work/vsxhostgated.log" || true; }
    echo
    echo "power supplies (server-rich, eight bays):"
    for machine in rich rich-nobays quiet quiet-nobays; do
        start_agent "$machine" connects
        q0=$(now)
        for ((i = 1; i <= PINGS; i++)); do ping_agent; done
        q1=$(now)
        if [ "$machine" = rich ]; then mem_header "$agent_pid"; fi
        p0=$(now)
        for ((i = 1; i <= POLLS; i++)); do
            kill -ALRM "$agent_pid"
            ping_agent
            if [ "$machine" = rich ]; then mem_sample "$agent_pid" "$i"; fi
        done
        p1=$(now)
        cost=$(awk -v a="$q0" -v b="$q1" -v c="$p0" -v d="$p1" -v n="$POLLS" -v m="$PINGS" \
            'BEGIN { printf "%.3f", 1000 * ((d - c) / n - (b - a) / m) }')
        if [ "$machine" = rich ]; then mem_verdict; fi
        case $machine in
        *-nobays)
            awk -v r="$with" -v e="$cost" -v m="${machine%-nobays}" \
                'BEGIN { printf "  %s: a full poll about %.3f ms, %.3f ms with no bays: ", m, r, e
                         d = r - e
                         if (d < 1 && d > -1) print "the eight bays add less than this measure resolves (about 1 ms)"
                         else printf "the eight bays add about %.3f ms\n", d }' ;;
        *) with=$cost ;;
        esac
        stop_agent
    done

    export VSX_SIM=$work/rich.json
    rm -rf "$work/rich.json.state"
    "$bin/vsxinventd" -p 1 >"$work/inventd.log" 2>&1 &
    PIDS+=($!)
    until [ -e /var/spool/varden/server/registry/stdeq/sinfo ]; do sleep 0.05; done
    "$bin/vsxenvmond" -p 1 >"$work/agent-rich-trap.log" 2>&1 &
    agent_pid=$!
    until sget "$ENT.6.2.9.3.1.4.0.8" | grep -q "INTEGER: 2"; do sleep 0.1; done
    trap_count() { grep -c "Trap ($1)" "$work/snmptrapd.log" || true; }
    echo "trap 6050 after a supply fault (vsxenvmond -p 1, vsxinventd beside it):"
    for ((r = 0; r < ROUNDS; r++)); do
        local failed ok t0 t1
        failed=$(trap_count 6050)
        ok=$(trap_count 6048)
        t0=$(now)
        "$bin/vsxsim" inject power_supplies.bays.0.flags '{"valid": 1, "fault": 1, "redundant": 0}' >/dev/null
        until [ "$(trap_count 6050)" -gt "$failed" ]; do sleep 0.01; done
        t1=$(now)
        awk -v a="$t0" -v b="$t1" -v r="$((r + 1))" 'BEGIN { printf "  round %d: %.2f s\n", r, b - a }'
        "$bin/vsxsim" inject power_supplies.bays.0.flags '{"valid": 1, "fault": 0, "redundant": 1}' >/dev/null
        until [ "$(trap_count 6048)" -gt "$ok" ]; do sleep 0.05; done
    done
}
power_supplies_bench
