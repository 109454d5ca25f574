#!/bin/bash
# fibred.sh: the fibre channel array agent on server-fibre-large (12 storage
# boxes, each a redundant pair of controllers split over two of its four
# host adapters) and its cuts to 1, 3, 6 and 12 boxes: the start-up time to
# the last object, the time of a pass and its growth with the boxes, and the
# object files a pass writes (an unchanged pass, and one after a class-1
# event, which rebuilds the lists); the agent's memory over 1,000 passes on
# the bundled server; and the time from a storage box fan failure and a
# SIGALRM to trap 8020 at snmptrapd (median and 99th percentile over 50
# flips of the fan between failed and ok).
#
# A pass is a SIGALRM followed by a ping, which the agent answers only
# after the pass; the ping alone is measured and taken off. Measures and
# prints only. Runs in private namespaces (tests/ns/vsxns), entering them
# itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

PASSES=1000
PINGS=100
TIMED=20
FLIPS=50
SAMPLES=" 10 100 1000 "
FCA=/var/spool/varden/storage/registry/fca

need_programs fibred vsxfibred vsxdiskgated vsxmbox-storage vsxsim

bench_begin fibred storage
start_agent() { start_storage_agent vsxfibred "$1"; }   # start_agent PROFILE
stop_agent() { stop_agent_of "$FCA"; }
pass_writes() {   # pass_writes: the files one pass writes
    touch "$work/mark"
    sleep 0.01
    kill -ALRM "$agent_pid"
    ping_agent
    find "$FCA" -type f -newer "$work/mark" | wc -l
}

start_disk_peer
fast_profile server-fibre-large "$work/large.json"
# The initial five-second sleep of start-up is the platform's: zero here.
python3 - "$work/large.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["sleep_scale"] = 0
json.dump(d, open(sys.argv[1], "w"))
PY
for n in 1 3 6 12; do
    python3 - "$work/large.json" "$work/large-$n.json" "$n" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
f = d["fibre"]
f["boxes"] = f["boxes"][:int(sys.argv[3])]
kept = {c["node"] for b in f["boxes"] for c in b["controllers"]}
for h in f["hosts"]:
    h["nodes"] = [x for x in h["nodes"] if x in kept]
json.dump(d, open(sys.argv[2], "w"))
PY
    profile="$work/large-$n.json"
    start_agent "$profile"
    # Start-up to the last object: the agent writes its objects in the
    # first pass, before it looks for the peer; the newest file is the last.
    last=$(find "$FCA" -type f -printf '%T@\n' | sort -n | tail -1)
    objects=$(find "$FCA" -type f | wc -l)
    q0=$(now)
    for ((i = 1; i <= PINGS; i++)); do ping_agent; done
    q1=$(now)
    p0=$(now)
    for ((i = 1; i <= TIMED; i++)); do kill -ALRM "$agent_pid"; ping_agent; done
    p1=$(now)
    unchanged=$(pass_writes)
    VSX_SIM="$profile" "$bin/vsxsim" inject fibre.events.a '[{"class":1}]' >/dev/null
    rebuilt=$(pass_writes)
    awk -v s="$t_start" -v l="$last" -v a="$q0" -v b="$q1" -v c="$p0" -v d="$p1" -v m="$PINGS" -v t="$TIMED" \
        -v n="$n" -v o="$objects" -v u="$unchanged" -v r="$rebuilt" \
        'BEGIN { ping = (b - a) / m; pass = (d - c) / t
                 printf "%2d boxes, %3d objects: start-up to the last object %.0f ms; a pass %.2f ms (%.2f ms with its ping); files written by an unchanged pass %d, by a pass after a class-1 event %d\n",
                        n, o, 1000 * (l - s), 1000 * (pass - ping), 1000 * pass, u, r }'
    stop_agent
done
echo

fast_profile server "$work/server.json"
start_agent "$work/server.json"
echo "memory over $PASSES passes on the bundled server (one box, two controllers):"
mem_header "$agent_pid"
for ((i = 1; i <= PASSES; i++)); do
    kill -ALRM "$agent_pid"
    ping_agent
    mem_sample "$agent_pid" "$i"
    # The request log is not part of the agent: keep it short.
    [ $((i % 200)) -eq 0 ] && : >"$work/server.json.state/requests.log"
done
mem_verdict
stop_agent
echo

# Fan failure to trap 8020 through the whole stack.
stop_pid "$peer_pid"
peer_pid=
export VSX_SIM="$work/server.json"
rm -rf "$work/server.json.state"
start_server_stack "$work"
start_disk_peer
start_agent "$work/server.json"
: >"$work/times"
for ((i = 1; i <= FLIPS; i++)); do
    before=$(grep -c 'Trap (8020)' "$work/snmptrapd.log" || true)
    "$bin/vsxsim" inject fibre.boxes.0.fan.flags 0xC8 >/dev/null
    f0=$(now)
    kill -ALRM "$agent_pid"
    while [ "$(grep -c 'Trap (8020)' "$work/snmptrapd.log" || true)" -le "$before" ]; do
        if elapsed_over "$f0" 10; then
            echo "fan failure to trap 8020: no trap 8020 at snmptrapd within 10 s (flip $i)"
            break 2
        fi
        sleep 0.002
    done
    awk -v a="$f0" -v b="$(now)" 'BEGIN { printf "%.3f\n", 1000 * (b - a) }' >>"$work/times"
    "$bin/vsxsim" inject fibre.boxes.0.fan.flags 0x40 >/dev/null
    kill -ALRM "$agent_pid"
    ping_agent
done
if [ "$(wc -l <"$work/times")" -gt 0 ]; then
    median_p99 <"$work/times" | awk '{
        printf "fan failure and SIGALRM to trap 8020 at snmptrapd over %d flips: median %.1f ms, 99th percentile %.1f ms\n",
               $1, $2, $3 }'
fi
