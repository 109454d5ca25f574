#!/bin/bash
# inventd.sh: the standard equipment agent's start-up and its memory over
# 1,000 polls, on each machine profile named (default: server server-eisa).
#
# For each profile (a copy with the simulated waits shortened a hundredfold)
# it starts the test peer and vsxinventd -p 3600, and reports the time from
# the start to the last object of the inventory (stdeq/common.1) and the
# number of objects written. Then it drives 1,000 polls: each one marks or
# clears processor 0 in the shared segment as the health agent would
# (vsxseheshm mark waits until the agent asks for marks again, so every
# poll is seen) and sends SIGALRM. VmRSS and VmHWM are sampled after polls
# 10, 100, 500 and 1000. Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

PROFILES=("$@")
[ ${#PROFILES[@]} -gt 0 ] || PROFILES=(server server-eisa)
POLLS=1000
SAMPLES=" 10 100 500 1000 "
STDEQ=/var/spool/varden/server/registry/stdeq

need_programs inventd vsxtestpeer vsxinventd vsxseheshm

work=$(mktemp -d /tmp/inventd.XXXXXX)
peer_pid=
agent_pid=
cleanup() { stop_pid "$agent_pid"; stop_pid "$peer_pid"; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p /opt/varden/server/etc
cp "$root/sim/files/vdnbssa.txt" /opt/varden/server/etc/vdnbssa.txt

start_test_peer "$work/peer.log"

for profile in "${PROFILES[@]}"; do
    fast_profile "$profile" "$work/$profile.json"
    t0=$(date +%s.%N)
    VSX_SIM="$work/$profile.json" "$bin/vsxinventd" -p 3600 >"$work/agent-$profile.log" 2>&1 &
    agent_pid=$!
    until [ -e "$STDEQ/common.1" ]; do
        kill -0 "$agent_pid" 2>/dev/null || { echo "inventd: agent ended:" >&2; cat "$work/agent-$profile.log" >&2; exit 1; }
        sleep 0.01
    done
    t1=$(date +%s.%N)
    objects=$(find "$STDEQ" -type f | wc -l)
    awk -v a="$t0" -v b="$t1" -v p="$profile" -v n="$objects" \
        'BEGIN { printf "%s: inventory of %d objects in %.3f s (start to stdeq/common.1, simulated waits / 100)\n", p, n, b - a }'
    find "$STDEQ" -type f -printf '%f\n' | sed 's/\..*//' | sort | uniq -c | awk '{ printf "  %s x%d", $2, $1 } END { print "" }'

    slot=$("$bin/vsxseheshm" show | awk '/^cpu_slot/ {print $2}')
    socket=$("$bin/vsxseheshm" show | awk '/^cpu_socket/ {print $2}')
    mem_header "$agent_pid"
    p0=$(date +%s.%N)
    for ((i = 1; i <= POLLS; i++)); do
        if [ $((i % 2)) -eq 1 ] && [ -n "$slot" ]; then
            "$bin/vsxseheshm" mark "$slot" "$socket" || { echo "inventd: poll $i not seen" >&2; exit 1; }
        else
            "$bin/vsxseheshm" mark || { echo "inventd: poll $i not seen" >&2; exit 1; }
        fi
        kill -ALRM "$agent_pid"
        if [[ $SAMPLES == *" $i "* ]]; then
            "$bin/vsxseheshm" mark >/dev/null 2>&1 || true   # waits for the poll
            mem_sample "$agent_pid" "$i"
            kill -ALRM "$agent_pid"
        fi
    done
    p1=$(date +%s.%N)
    awk -v a="$p0" -v b="$p1" -v n="$POLLS" 'BEGIN { printf "%d polls in %.1f s\n", n, b - a }'
    mem_verdict
    stop_pid "$agent_pid"
    agent_pid=
    until [ ! -e "$STDEQ" ]; do sleep 0.05; done
done
