#!/bin/bash
# arrayd.sh: the drive array agent's pass over its controllers: the time and
# the driver requests of one pass on array-large, their growth with 1, 2, 4
# and 8 of its controllers, and the agent's memory over 1,000 passes.
#
# For each machine it starts vsxdiskgated and vsxarrayd -p 3600 and waits for
# the registration (start-up includes the first pass, which identifies the
# controllers). A pass is a SIGALRM followed by a ping, which the agent
# answers only after the pass; the five warm-up ticks after start-up each run
# a full pass, so those are the ones timed (less a ping alone), and the
# requests of the last of them are counted in the simulated drivers' log.
# Memory: the bundled server, 8,000 ticks (a full pass on every 8th tick
# after the warm-up), VmRSS and VmHWM sampled after passes 10, 100, 500 and
# 1000. Objects written: on array-large, the registry files a full pass
# rewrites when nothing changed and when every drive's counters changed
# (files newer than a mark set before the pass). Fan failure to trap 8008:
# the bundled server behind snmpd, vsxagentx and snmptrapd; a fan of the
# first controller's box fails, then ticks until the next full pass (in
# service that wait is up to 8 poll periods) and from that pass's alarm to
# the trap's line at snmptrapd. Blinking: the bundled server behind snmpd
# again; the time from snmpset of vdnDaPhyDrvBlinkTime (alternating two
# drives) to BLINK_PDRIVE in the simulated driver's log, and VmRSS and VmHWM
# after 10, 100, 500 and 1000 such SETs. Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

PASSES=1000
PINGS=100
SAMPLES=" 10 100 500 1000 "
XRA=/var/spool/varden/storage/registry/xra
STSYS=/var/spool/varden/storage/registry/stsys

need_programs arrayd vsxarrayd vsxdiskgated vsxmbox-storage vsxsim

bench_begin arrayd storage
requests() { grep -c '] array ' "$1.state/requests.log" || true; }

start_disk_peer

start_agent() { start_storage_agent vsxarrayd "$1"; }   # start_agent PROFILE
stop_agent() { stop_agent_of "$XRA"; }

# The bundled server behind snmpd, vsxagentx, snmptrapd and a new
# vsxdiskgated, with the agent on it after its five warm-up passes.
stack_with_agent() {   # stack_with_agent PROFILE
    stop_pid "$peer_pid"
    peer_pid=
    fast_profile server "$1"
    export VSX_SIM="$1"
    start_server_stack "$work"
    start_disk_peer
    start_agent "$1"
    for ((i = 1; i <= 5; i++)); do kill -ALRM "$agent_pid"; ping_agent; done
}

fast_profile array-large "$work/large.json"
for n in 1 2 4 8; do
    python3 - "$work/large.json" "$work/large-$n.json" "$n" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["array"]["controllers"] = d["array"]["controllers"][:int(sys.argv[3])]
json.dump(d, open(sys.argv[2], "w"))
PY
    profile="$work/large-$n.json"
    start_agent "$profile"
    q0=$(now)
    for ((i = 1; i <= PINGS; i++)); do ping_agent; done
    q1=$(now)
    kill -ALRM "$agent_pid"; ping_agent   # pass 2: creates and starts monitoring
    p0=$(now)
    for ((i = 1; i <= 4; i++)); do
        r0=$(requests "$profile")
        kill -ALRM "$agent_pid"
        ping_agent
    done
    p1=$(now)
    r1=$(requests "$profile")
    drives=$(python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(sum(len(c['drives']) for c in d['array']['controllers']))" "$profile")
    awk -v a="$q0" -v b="$q1" -v c="$p0" -v d="$p1" -v m="$PINGS" -v n="$n" -v r=$((r1 - r0)) -v dr="$drives" \
        'BEGIN { ping = (b - a) / m; pass = (d - c) / 4
                 printf "%d controllers, %d drives: a pass in %.2f ms (%.2f ms with its ping), %d driver requests\n",
                        n, dr, 1000 * (pass - ping), 1000 * pass, r }'
    if [ "$n" -eq 8 ]; then
        # Ticks 6 to 8 run no pass, tick 9 does: the first pass below.
        for ((i = 1; i <= 3; i++)); do kill -ALRM "$agent_pid"; ping_agent; done
        full_pass_writes() {   # the files a full pass (8 ticks from here) writes
            touch "$work/mark"
            kill -ALRM "$agent_pid"; ping_agent
            find "$XRA" "$STSYS" -type f -newer "$work/mark" | wc -l
        }
        unchanged=$(full_pass_writes)
        for ((i = 1; i <= 7; i++)); do kill -ALRM "$agent_pid"; ping_agent; done
        python3 - "$profile" <<'PY' | while read -r key value; do VSX_SIM="$profile" "$bin/vsxsim" inject "$key" "$value" >/dev/null; done
import json, sys
d = json.load(open(sys.argv[1]))
for i, c in enumerate(d["array"]["controllers"]):
    for j, drive in enumerate(c["drives"]):
        counters = dict(drive.get("counters", {}))
        counters["Reads"] = counters.get("Reads", 0) + 1000 + j
        print(f"array.controllers.{i}.drives.{j}.counters", json.dumps(counters, separators=(",", ":")))
PY
        changed=$(full_pass_writes)
        total=$(find "$XRA" "$STSYS" -type f | wc -l)
        echo "8 controllers: a full pass writes $unchanged of $total object files when nothing changed, $changed when every drive changed"
    fi
    stop_agent
done
echo

# Fan failure to trap 8008 through the whole stack.
stack_with_agent "$work/fan.json"   # creation and the warm-up passes
f0=$(now)
VSX_SIM="$work/fan.json" "$bin/vsxsim" inject array.controllers.0.boxes.0.fan failed >/dev/null
for ((i = 6; i <= 8; i++)); do kill -ALRM "$agent_pid"; ping_agent; done   # ticks without a pass
f1=$(now)
kill -ALRM "$agent_pid"   # tick 9: the full pass
until grep -q 'Trap (8008)' "$work/snmptrapd.log" 2>/dev/null; do
    elapsed_over "$f1" 30 && { echo "arrayd: no trap 8008 at snmptrapd" >&2; exit 1; }
    sleep 0.002
done
f2=$(now)
awk -v a="$f0" -v b="$f1" -v c="$f2" \
    'BEGIN { printf "fan failure to trap 8008 at snmptrapd: %.1f ms waiting for the next full pass (3 ticks here; up to 8 poll periods in service), then %.1f ms from its alarm to the trap\n",
                    1000 * (b - a), 1000 * (c - b) }'
stop_agent
for pid in "${PIDS[@]}"; do stop_pid "$pid"; done
PIDS=()
echo

fast_profile server "$work/server.json"
start_agent "$work/server.json"
echo "memory over $PASSES passes on the bundled server (three controllers):"
mem_header "$agent_pid"
passes=0
tick=0
while [ "$passes" -lt "$PASSES" ]; do
    kill -ALRM "$agent_pid"
    ping_agent
    tick=$((tick + 1))
    if [ "$tick" -le 5 ] || [ $(((tick - 1) % 8)) -eq 0 ]; then
        passes=$((passes + 1))
        mem_sample "$agent_pid" "$passes"
    fi
    # The request log is not part of the agent: keep it short.
    [ $((tick % 800)) -eq 0 ] && : >"$work/server.json.state/requests.log"
done
mem_verdict
stop_agent
echo

# Blinking by snmpset through the whole stack.
stack_with_agent "$work/blink.json"   # the objects are written
blinks() { grep -c 'BLINK_PDRIVE unit' "$work/blink.json.state/requests.log" || true; }
blink_set() {   # blink_set N: the N-th SET, on drive 0 or 1 of the first controller
    snmpset -v2c -On -t 5 -r 0 -c private 127.0.0.1 "1.3.6.1.4.1.30187.3.2.5.1.1.56.1.$(($1 % 2))" u 600 >/dev/null ||
        { echo "arrayd: snmpset of BlinkTime refused" >&2; exit 1; }
}
until sget 1.3.6.1.4.1.30187.3.2.5.1.1.56.1.1 | grep -q Counter32; do sleep 0.1; done
total=0
for ((i = 1; i <= 20; i++)); do
    before=$(blinks)
    b0=$(now)
    blink_set "$i" &
    set_pid=$!
    until [ "$(blinks)" -gt "$before" ]; do
        kill -0 "$set_pid" 2>/dev/null || [ "$(blinks)" -gt "$before" ] || { echo "arrayd: no BLINK_PDRIVE" >&2; exit 1; }
        sleep 0.001
    done
    b1=$(now)
    wait "$set_pid"
    total=$(awk -v t="$total" -v a="$b0" -v b="$b1" 'BEGIN { print t + b - a }')
done
awk -v t="$total" 'BEGIN { printf "snmpset of BlinkTime to BLINK_PDRIVE at the simulated controller: %.1f ms (mean of 20)\n", 1000 * t / 20 }'
echo "memory over $PASSES blink SETs on the bundled server:"
mem_header "$agent_pid"
for ((i = 1; i <= PASSES; i++)); do
    blink_set "$i"
    mem_sample "$agent_pid" "$i"
    [ $((i % 200)) -eq 0 ] && : >"$work/blink.json.state/requests.log"
done
mem_verdict
