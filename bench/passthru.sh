#!/bin/bash
# passthru.sh: the board agent's SNMP pass-through process: requests per
# second and latency of SNMP GETs (sysName.0) the simulated board hands the
# host, relayed by the process to snmpd on 127.0.0.1:161 and answered back
# to the board, with 1 and with 16 in flight; the process's resident memory
# and thread count after 10,000 requests; and the agent's resident memory
# over 1,000 polls of a full 200-entry board event log that gains an entry
# every 10 polls, its oldest falling off (each gain is a full read and a
# rewrite of every event object; the memory must not grow).
#
# The model-4 board of the bundled "server", simulated waits shortened a
# hundredfold. Requests go in with vsxsim board-packet (16 at once with
# -n 16); the latency of each is taken from the board's log: from the line
# of the process taking the packet to the line of its answer (millisecond
# stamps), so the shell's own pace does not count. With 16 in flight the
# next 16 go in when all 16 are answered.
# Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

SINGLE=500
BATCHES=625          # of 16: 10,000 requests
POLLS=1000
PINGS=200
SAMPLES=" 10 100 1000 "
GET_SYSNAME=302602010004067075626C6963A019020101020100020100300E300C06082B060102010105000500

need_programs passthru vsxtestpeer vsxremoted vsxmbox-server vsxsim

bench_begin passthru server

fast_profile server "$work/board.json"
export VSX_SIM=$work/board.json
BOARD_LOG=$work/board.json.state/board.log
answered() { grep -c "snmp-answer" "$BOARD_LOG" 2>/dev/null || true; }
wait_answered() {   # wait_answered N
    until [ "$(answered)" -ge "$1" ]; do sleep 0.001; done
}

# Latencies (ms) of the answers from line FROM of the board log on: taken
# to answered, per sequence; median and 99th percentile.
latency() {   # latency FROM LABEL SECONDS COUNT
    tail -n +"$1" "$BOARD_LOG" | awk '
        function ms(t,   h) { split(t, h, ":"); return ((h[1] * 60 + h[2]) * 60 + h[3]) * 1000 }
        $3 ~ /^\[/ && $4 == "snmp-packet" { taken[$6] = ms($2) }
        $3 ~ /^\[/ && $4 == "snmp-answer" && ($6 in taken) { print ms($2) - taken[$6]; delete taken[$6] }' |
        median_p99 | awk -v label="$2" -v secs="$3" -v count="$4" '
        { printf "%s: %d requests in %.2f s, %.0f requests/s; latency median %.0f ms, 99th percentile %.0f ms\n",
                 label, count, secs, count / secs, $2, $3 }'
}

mkdir -p /tmp/snmp
export SNMPCONFPATH=/tmp/snmp MIBS=
printf 'rocommunity public 127.0.0.1\nsysName vsxbench\n' >/tmp/snmp/snmpd.conf
/usr/sbin/snmpd -f -Lo -C -c /tmp/snmp/snmpd.conf -p "$work/snmpd.pid" 127.0.0.1:161 >"$work/snmpd.log" 2>&1 &
PIDS+=($!)
until snmpget -v1 -c public -t 1 -r 0 127.0.0.1 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1; do sleep 0.1; done

"$bin/vsxremoted" -p 60 >"$work/agent.log" 2>&1 &
agent_pid=$!
child=
until [ -n "$child" ]; do
    kill -0 "$agent_pid" 2>/dev/null || { echo "passthru: agent ended:" >&2; cat "$work/agent.log" >&2; exit 1; }
    child=$( (ps -o pid= --ppid "$agent_pid" || true) | awk 'NR == 1 { print $1 }')
    sleep 0.05
done

# One check that the answers are snmpd's.
"$bin/vsxsim" board-packet "$GET_SYSNAME" >/dev/null
wait_answered 1
grep -q "snmp-answer seq [0-9]* status 0 .*7673786265" "$BOARD_LOG" || { echo "passthru: no answer from snmpd" >&2; tail -3 "$BOARD_LOG" >&2; exit 1; }
done_so_far=1

from=$(($(wc -l <"$BOARD_LOG") + 1))
t0=$(now)
for ((i = 1; i <= SINGLE; i++)); do
    "$bin/vsxsim" board-packet "$GET_SYSNAME" >/dev/null
    wait_answered $((done_so_far + i))
done
t1=$(now)
done_so_far=$((done_so_far + SINGLE))
latency "$from" "1 in flight" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$SINGLE"

from=$(($(wc -l <"$BOARD_LOG") + 1))
t0=$(now)
for ((b = 1; b <= BATCHES; b++)); do
    "$bin/vsxsim" board-packet -n 16 "$GET_SYSNAME" >/dev/null
    wait_answered $((done_so_far + 16 * b))
    if [ "$b" -eq 63 ]; then
        rss_1000=$(proc_mem "$child" VmRSS)
    fi
done
t1=$(now)
done_so_far=$((done_so_far + 16 * BATCHES))
latency "$from" "16 in flight" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" $((16 * BATCHES))
sleep 0.5
echo "pass-through process after $done_so_far requests: VmRSS $(proc_mem "$child" VmRSS) kB" \
     "(${rss_1000} kB after about 1,000), VmHWM $(proc_mem "$child" VmHWM) kB, $(proc_mem "$child" Threads) thread(s)"
stop_pid "$agent_pid"
agent_pid=

# The agent's memory over 1,000 polls of a growing event log.
events() {   # events NEWEST: the 200 entries up to NEWEST, newest first
    python3 - "$1" <<'PY'
import json, sys
n = int(sys.argv[1])
print(json.dumps([{"number": k, "time": "2002-01-%02d %02d:%02d:00" % (1 + k % 28, k % 24, k % 60),
                   "text": "board event %d" % k} for k in range(n, n - 200, -1)]))
PY
}
rm -rf "$work/board.json.state"
"$bin/vsxsim" inject board.events "$(events 200)"
start_test_peer "$work/peer.log"
"$bin/vsxremoted" -p 60 >"$work/agent-log.log" 2>&1 &
agent_pid=$!
await_agent "$work/agent-log.log" grep -q "registered vsxremoted" "$work/peer.log"
echo "vsxremoted -p 60, $POLLS polls, a full 200-entry log gaining an entry every 10 polls:"
mem_header "$agent_pid"
entries=200
for ((i = 1; i <= POLLS; i++)); do
    if ((i % 10 == 0)); then
        entries=$((entries + 1))
        "$bin/vsxsim" inject board.events "$(events "$entries")"
    fi
    kill -ALRM "$agent_pid"
    ping_agent
    mem_sample "$agent_pid" "$i"
done
echo "event objects now: $(ls /var/spool/varden/server/registry/vtqm | grep -c '^event\.')"
mem_verdict
