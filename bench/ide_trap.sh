#!/bin/bash
# ide_trap.sh: the IDE agent's status traps and memory. On the bundled
# server behind snmpd, vsxagentx, vsxdiskgated and snmptrapd, vsxidemond -p
# 3600 takes its inventory on a first SIGALRM; then, ROUNDS times, the
# logical drive's status flips (vsxsim inject mr0.ld.0.status S) and a
# SIGALRM polls: the time from the injection to trap 14005's line at
# snmptrapd (median and 99th percentile). Memory: POLLS polls with a flip
# each, VmRSS and VmHWM sampled after polls 10, 100 and 1000; every flip
# writes one more trap record file (ide/trap14005.N), whose count is
# reported. Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

ROUNDS=${ROUNDS:-100}
POLLS=${POLLS:-1000}
SAMPLES=" 10 100 1000 "
IDE=/var/spool/varden/storage/registry/ide

need_programs ide_trap vsxidemond vsxdiskgated vsxagentx vsxhostgated vsxmbox-storage vsxsim

bench_begin ide_trap storage
traps() { grep -c 'Trap (14005)' "$work/snmptrapd.log" || true; }

fast_profile server "$work/server.json"
export VSX_SIM="$work/server.json"
start_server_stack "$work"
start_disk_peer
"$bin/vsxidemond" -p 3600 >"$work/agent.log" 2>&1 &
agent_pid=$!
await_agent "$work/agent.log" grep -q "Connect agent: *vsxidemond" "$work/peer.log"
kill -ALRM "$agent_pid"; ping_agent   # the inventory
[ -e "$IDE/logdrv.1.1" ] || { echo "ide_trap: no logical drive object" >&2; exit 1; }

status=0
flip() { status=$((status == 0 ? 2 : 0)); "$bin/vsxsim" inject mr0.ld.0.status "$status" >/dev/null; }

: >"$work/times"
for ((r = 1; r <= ROUNDS; r++)); do
    before=$(traps)
    t0=$(now)
    flip
    kill -ALRM "$agent_pid"
    until [ "$(traps)" -gt "$before" ]; do
        elapsed_over "$t0" 30 && { echo "ide_trap: no trap 14005 at snmptrapd" >&2; exit 1; }
        sleep 0.001
    done
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", 1000 * (b - a) }' >>"$work/times"
done
median_p99 <"$work/times" | awk '{
    printf "injection and SIGALRM to trap 14005 at snmptrapd, %d rounds: median %.1f ms, 99th percentile %.1f ms\n",
           $1, $2, $3 }'

echo "memory over $POLLS polls, each with a flip of the logical drive's status:"
mem_header "$agent_pid"
for ((i = 1; i <= POLLS; i++)); do
    flip
    kill -ALRM "$agent_pid"
    ping_agent
    mem_sample "$agent_pid" "$i"
done
mem_verdict
echo "trap record files in ide/: $(find "$IDE" -name 'trap14005.*' | wc -l) (one per trap, by design)"
