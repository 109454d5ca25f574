#!/bin/bash
# scsi_poll.sh: the SCSI agent's poll: wall and CPU time and the platform
# requests of one poll on scsi-large and its 1- and 2-adapter cuts (15, 30
# and 60 devices), and the agent's memory after 10, 100 and 1,000 polls.
#
# For each machine it starts vsxdiskgated and vsxscsimond -p 3600 and waits
# for the registration (start-up probes every device). A poll is a SIGALRM
# followed by a ping, which the agent answers only after the poll; the time
# of a ping alone is taken off. Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

POLLS=1000
PINGS=100
TIMED=20
SAMPLES=" 10 100 1000 "
SCSI=/var/spool/varden/storage/registry/scsi

need_programs scsi_poll vsxscsimond vsxdiskgated vsxmbox-storage vsxsim

bench_begin scsi_poll storage
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
requests() { grep -c -E '\] (scsi |open |close )' "$1.state/requests.log" || true; }

start_disk_peer

start_agent() { start_storage_agent vsxscsimond "$1"; }   # start_agent PROFILE
stop_agent() { stop_agent_of "$SCSI"; }

fast_profile scsi-large "$work/large.json"
hz=$(getconf CLK_TCK)
for n in 1 2 4; do
    python3 - "$work/large.json" "$work/large-$n.json" "$n" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["scsi"]["hosts"] = d["scsi"]["hosts"][:int(sys.argv[3])]
json.dump(d, open(sys.argv[2], "w"))
PY
    profile="$work/large-$n.json"
    start_agent "$profile"
    q0=$(now)
    for ((i = 1; i <= PINGS; i++)); do ping_agent; done
    q1=$(now)
    kill -ALRM "$agent_pid"; ping_agent   # the first poll writes every disk object
    c0=$(cpu_ticks "$agent_pid"); r0=$(requests "$profile"); p0=$(now)
    for ((i = 1; i <= TIMED; i++)); do kill -ALRM "$agent_pid"; ping_agent; done
    p1=$(now); c1=$(cpu_ticks "$agent_pid"); r1=$(requests "$profile")
    devices=$(python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(sum(len(h['devices']) for h in d['scsi']['hosts']))" "$profile")
    awk -v a="$q0" -v b="$q1" -v c="$p0" -v d="$p1" -v m="$PINGS" -v t="$TIMED" -v n="$n" -v dev="$devices" \
        -v cpu=$((c1 - c0)) -v hz="$hz" -v r=$((r1 - r0)) \
        'BEGIN { ping = (b - a) / m; poll = (d - c) / t
                 printf "%d adapters, %d devices: a poll in %.2f ms wall (%.2f ms with its ping), %.2f ms CPU, %d platform requests\n",
                        n, dev, 1000 * (poll - ping), 1000 * poll, 1000 * cpu / hz / t, r / t }'
    stop_agent
done
echo

start_agent "$work/large.json"
echo "memory over $POLLS polls on scsi-large (60 devices):"
mem_header "$agent_pid"
for ((i = 1; i <= POLLS; i++)); do
    kill -ALRM "$agent_pid"
    ping_agent
    mem_sample "$agent_pid" "$i"
    # The request log is not part of the agent: keep it short.
    [ $((i % 100)) -eq 0 ] && : >"$work/large.json.state/requests.log"
done
mem_verdict
