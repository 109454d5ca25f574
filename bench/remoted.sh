#!/bin/bash
# remoted.sh: the board agent's cost of one poll and its memory over 1,000
# polls on the class zbk board and the model-4 board, and the time from an
# unplugged keyboard cable to its trap at snmptrapd.
#
# For each board (the bundled servers "server-zbk" and "server", simulated
# waits shortened a hundredfold) it starts the test peer and vsxremoted -p 60
# (its longest period, so its own timer stays out of the way) and drives
# 1,000 polls: each one a SIGALRM followed by a ping, which the agent
# answers only after the poll the alarm started; the cost of a poll is that
# round trip less a ping alone (measured first). VmRSS and VmHWM are
# sampled after polls 10, 100 and 1000.
#
# Then the trap path: snmptrapd, snmpd, vsxagentx, vsxhostgated and
# vsxremoted -p 1 on the zbk board; twenty times, vsxsim inject board.flags
# 0x81 unplugs the keyboard cable and the time until trap 9008 reaches
# snmptrapd is taken (up to a poll period by design; the unplugging comes
# at a random point of the period), then the cable is plugged in again and
# the agent has seen it. Median and 99th percentile.
# Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

POLLS=1000
PINGS=200
ROUNDS=20
SAMPLES=" 10 100 1000 "
VTQM=/var/spool/varden/server/registry/vtqm
ENT=1.3.6.1.4.1.30187

need_programs remoted vsxtestpeer vsxremoted vsxmbox-server vsxsim vsxagentx vsxhostgated

bench_begin remoted server
registrations() { grep -c "registered vsxremoted" "$work/peer.log" || true; }

fast_profile server-zbk "$work/zbk.json"
fast_profile server "$work/model4.json"

start_test_peer "$work/peer.log"
for board in zbk model4; do
    rm -rf "$work/$board.json.state"
    before=$(registrations)
    VSX_SIM="$work/$board.json" "$bin/vsxremoted" -p 60 >"$work/agent-$board.log" 2>&1 &
    agent_pid=$!
    await_agent "$work/agent-$board.log" more_than "$before" registrations
    echo "board $board: $(find "$VTQM" -type f | wc -l) objects"
    measure_polls "$agent_pid"
    stop_agent_of "$VTQM"
    echo
done
stop_pid "$peer_pid"
peer_pid=

# The trap path through the whole stack.
rm -rf "$work/zbk.json.state"
export VSX_SIM=$work/zbk.json
start_server_stack "$work"
"$bin/vsxremoted" -p 1 >"$work/agent.log" 2>&1 &
agent_pid=$!
keyboard() { sget "$ENT.9.2.2.19.0" | grep -q "Counter32: $1"; }
until grep -q "Connect agent: *vsxremoted" "$work/vsxhostgated.log" 2>/dev/null && keyboard 2; do sleep 0.1; done
traps() { grep -c "Trap (9008)" "$work/snmptrapd.log" || true; }
echo "trap 9008 after the keyboard cable is unplugged (vsxremoted -p 1), $ROUNDS rounds:"
: >"$work/latency"
for ((r = 0; r < ROUNDS; r++)); do
    # At a random point of the poll period: the rounds start just after a poll.
    sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
    seen=$(traps)
    t0=$(now)
    "$bin/vsxsim" inject board.flags 0x81 >/dev/null
    until [ "$(traps)" -gt "$seen" ]; do sleep 0.01; done
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >>"$work/latency"
    "$bin/vsxsim" inject board.flags 0xA1 >/dev/null
    until keyboard 2; do sleep 0.05; done
done
median_p99 <"$work/latency" | awk '{
    printf "  median %.3f s, 99th percentile %.3f s, fastest %.3f s, slowest %.3f s\n", $2, $3, $4, $5 }'
