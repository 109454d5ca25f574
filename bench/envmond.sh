#!/bin/bash
# envmond.sh: the health agent's start-up, the cost of one poll and its
# memory over 1,000 polls, on each machine profile named (default: server).
#
# For each profile (a copy with the simulated waits shortened a hundredfold)
# it starts the test peer and vsxenvmond -p 3600 and reports the time from
# the start to its registration with the test peer: start-up includes the
# first complete poll, and the agent registers only after it. Then it drives
# 1,000 polls: each one is a SIGALRM followed by a ping, which the agent
# answers only after the poll the alarm started. The cost of a poll is that
# round trip less a ping alone (measured first). VmRSS and VmHWM are
# sampled after polls 10, 100, 500 and 1000. Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

PROFILES=("$@")
[ ${#PROFILES[@]} -gt 0 ] || PROFILES=(server)
POLLS=1000
PINGS=200
SAMPLES=" 10 100 500 1000 "
HEALTH=/var/spool/varden/server/registry/health

need_programs envmond vsxtestpeer vsxenvmond vsxmbox-server

work=$(mktemp -d /tmp/envmond.XXXXXX)
peer_pid=
agent_pid=
cleanup() { stop_pid "$agent_pid"; stop_pid "$peer_pid"; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

start_test_peer "$work/peer.log"

now() { date +%s.%N; }
ping_agent() { "$bin/vsxmbox-server" ping "$agent_pid" >/dev/null || { echo "envmond: no answer to a ping" >&2; exit 1; }; }

for profile in "${PROFILES[@]}"; do
    fast_profile "$profile" "$work/$profile.json"
    registered=$(grep -c "registered vsxenvmond" "$work/peer.log" || true)
    t0=$(now)
    VSX_SIM="$work/$profile.json" "$bin/vsxenvmond" -p 3600 >"$work/agent-$profile.log" 2>&1 &
    agent_pid=$!
    until [ "$(grep -c "registered vsxenvmond" "$work/peer.log" || true)" -gt "$registered" ]; do
        kill -0 "$agent_pid" 2>/dev/null || { echo "envmond: agent ended:" >&2; cat "$work/agent-$profile.log" >&2; exit 1; }
        sleep 0.01
    done
    t1=$(now)
    objects=$(find "$HEALTH" -type f | wc -l)
    awk -v a="$t0" -v b="$t1" -v p="$profile" -v n="$objects" \
        'BEGIN { printf "%s: start-up with the first poll in %.3f s, %d objects (simulated waits / 100)\n", p, b - a, n }'

    q0=$(now)
    for ((i = 1; i <= PINGS; i++)); do ping_agent; done
    q1=$(now)
    mem_header "$agent_pid"
    p0=$(now)
    for ((i = 1; i <= POLLS; i++)); do
        kill -ALRM "$agent_pid"
        ping_agent
        mem_sample "$agent_pid" "$i"
    done
    p1=$(now)
    awk -v a="$q0" -v b="$q1" -v c="$p0" -v d="$p1" -v n="$POLLS" -v m="$PINGS" \
        'BEGIN { ping = (b - a) / m; round = (d - c) / n
                 printf "%d polls in %.1f s: %.2f ms a poll and its ping, %.2f ms a ping alone, so about %.2f ms a poll\n",
                        n, d - c, 1000 * round, 1000 * ping, 1000 * (round - ping) }'
    mem_verdict
    stop_pid "$agent_pid"
    agent_pid=
    until [ ! -e "$HEALTH" ]; do sleep 0.05; done
done
