# Shared by the shell benchmarks: where the programs are, entering the
# private namespaces, and stopping a program.
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
#   enter_namespaces "${BASH_SOURCE[0]}" "$@"
# Programs come from build/bin of the source tree, or from $VSX_BIN_DIR.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${VSX_BIN_DIR:-$root/build/bin}

# Inside vsxns the spool directory is its own tmpfs; anywhere else, the
# script starts again inside tests/ns/vsxns.
enter_namespaces() {   # enter_namespaces SCRIPT ARGS...
    if ! awk '$2 == "/var/spool/varden" && $1 == "vsxns" { found = 1 } END { exit !found }' /proc/self/mounts; then
        exec "$root/tests/ns/vsxns" bash "$@"
    fi
}

stop_pid() {   # stop_pid PID: SIGTERM, then SIGKILL after 2 s; reaps it
    local p=$1 i
    [ -n "$p" ] || return 0
    kill -TERM "$p" 2>/dev/null || return 0
    for i in $(seq 20); do
        kill -0 "$p" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
}

need_programs() {   # need_programs NAME PROG...: exits unless every program is built
    local who=$1 p
    shift
    for p in "$@"; do
        [ -x "$bin/$p" ] || { echo "$who: $bin/$p not built" >&2; exit 1; }
    done
}

start_test_peer() {   # start_test_peer LOG: the test peer in the background (peer_pid); returns once it listens
    "$bin/vsxtestpeer" >"$1" 2>&1 &
    peer_pid=$!
    until grep -q "listening" "$1" 2>/dev/null; do
        kill -0 "$peer_pid" 2>/dev/null || { echo "test peer ended:" >&2; cat "$1" >&2; exit 1; }
        sleep 0.05
    done
}

fast_profile() {   # fast_profile NAME OUT: the bundled profile with its simulated waits shortened a hundredfold
    python3 - "$root/sim/profiles/$1.json" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["sleep_scale"] = 0.01
json.dump(d, open(sys.argv[2], "w"))
PY
    rm -rf "$2.state"
}

proc_mem() {   # proc_mem PID FIELD: the field of /proc/PID/status in kB
    awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"
}

# Memory samples over a run of polls: mem_header once, mem_sample after a
# poll (it prints at the polls listed in $SAMPLES and keeps polls 100 and
# 1000), mem_verdict at the end.
mem_header() {   # mem_header PID
    printf '%-6s %10s %10s\n' poll "VmRSS kB" "VmHWM kB"
    printf '%-6s %10s %10s\n' start "$(proc_mem "$1" VmRSS)" "$(proc_mem "$1" VmHWM)"
    rss_100= rss_1000=
}
mem_sample() {   # mem_sample PID POLL
    [[ $SAMPLES == *" $2 "* ]] || return 0
    local rss
    rss=$(proc_mem "$1" VmRSS)
    printf '%-6s %10s %10s\n' "$2" "$rss" "$(proc_mem "$1" VmHWM)"
    [ "$2" -eq 100 ] && rss_100=$rss
    [ "$2" -eq 1000 ] && rss_1000=$rss
    return 0
}
mem_verdict() {
    if [ "$rss_1000" -gt "$rss_100" ]; then
        echo "VmRSS grew between poll 100 and poll 1000: ${rss_100} kB -> ${rss_1000} kB (+$((rss_1000 - rss_100)) kB)"
    else
        echo "VmRSS did not grow between poll 100 and poll 1000: ${rss_100} kB -> ${rss_1000} kB"
    fi
}

# The server family's SNMP stack on the machine VSX_SIM names: snmptrapd on
# 127.0.0.1:162 (its log WORK/snmptrapd.log), snmpd as the AgentX master
# with that trap sink, vsxagentx and vsxhostgated; their pids join PIDS.
# Returns once snmpd answers and the peer manager had a second to start.
start_server_stack() {   # start_server_stack WORK
    mkdir -p /tmp/snmp /opt/varden/server
    export SNMPCONFPATH=/tmp/snmp MIBS=
    cat >/tmp/snmp/snmpd.conf <<CONF
rocommunity public 127.0.0.1
rwcommunity private 127.0.0.1
master agentx
agentXSocket /tmp/agentx.sock
agentXTimeout 30
agentXRetries 0
trapsink 127.0.0.1 public
CONF
    echo "disableAuthorization yes" >/tmp/snmp/snmptrapd.conf
    rm -f /opt/varden/vsx.conf
    /usr/sbin/snmptrapd -f -Lo -C -c /tmp/snmp/snmptrapd.conf -On 127.0.0.1:162 >"$1/snmptrapd.log" 2>&1 &
    PIDS+=($!)
    /usr/sbin/snmpd -f -Lo -C -c /tmp/snmp/snmpd.conf -p "$1/snmpd.pid" 127.0.0.1:161 >"$1/snmpd.log" 2>&1 &
    PIDS+=($!)
    until sget 1.3.6.1.2.1.1.5.0 >/dev/null; do sleep 0.1; done
    "$bin/vsxagentx" -x /tmp/agentx.sock >"$1/vsxagentx.log" 2>&1 &
    PIDS+=($!)
    "$bin/vsxhostgated" >"$1/vsxhostgated.log" 2>&1 &
    PIDS+=($!)
    sleep 1
}
sget() { snmpget -v2c -On -t 5 -r 0 -c public 127.0.0.1 "$@" 2>/dev/null; }

# The cost of a poll and the memory over POLLS polls of an agent with a long
# poll period: PINGS pings alone, then POLLS rounds of SIGALRM and a ping,
# which the agent answers only after the poll the alarm started; the cost of
# a poll is the round less a ping alone. Memory as mem_sample takes it. The
# caller defines ping_agent (a ping of the agent that ends the run when it
# goes unanswered).
measure_polls() {   # measure_polls PID
    local i q0 q1 p0 p1
    q0=$(date +%s.%N)
    for ((i = 1; i <= PINGS; i++)); do ping_agent; done
    q1=$(date +%s.%N)
    mem_header "$1"
    p0=$(date +%s.%N)
    for ((i = 1; i <= POLLS; i++)); do
        kill -ALRM "$1"
        ping_agent
        mem_sample "$1" "$i"
    done
    p1=$(date +%s.%N)
    awk -v a="$q0" -v b="$q1" -v c="$p0" -v d="$p1" -v n="$POLLS" -v m="$PINGS" \
        'BEGIN { ping = (b - a) / m; round = (d - c) / n
                 printf "%d polls in %.1f s: %.2f ms a poll and its ping, %.2f ms a ping alone, so about %.2f ms a poll\n",
                        n, d - c, 1000 * round, 1000 * ping, 1000 * (round - ping) }'
    mem_verdict
}

# The prologue of a bench that drives one agent: bench_begin NAME FAMILY
# makes the work directory (work), empties agent_pid, peer_pid and PIDS,
# and on exit stops them and removes the work directory. ping_agent then
# pings the agent through the family's (server or storage) mailbox tool and
# ends the run, "NAME: no answer to a ping", when it goes unanswered.
bench_begin() {   # bench_begin NAME FAMILY
    bench_name=$1
    bench_family=$2
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    peer_pid=
    agent_pid=
    PIDS=()
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}
bench_cleanup() {
    local p
    stop_pid "$agent_pid"
    stop_pid "$peer_pid"
    for p in "${PIDS[@]}"; do stop_pid "$p"; done
    rm -rf "$work"
}
now() { date +%s.%N; }
ping_agent() {
    "$bin/vsxmbox-$bench_family" ping "$agent_pid" >/dev/null || { echo "$bench_name: no answer to a ping" >&2; exit 1; }
}
# Waits until TEST (a command and its arguments) holds; ends the run with
# the agent's log LOG when the agent has ended first.
await_agent() {   # await_agent LOG TEST...
    local log=$1
    shift
    until "$@"; do
        kill -0 "$agent_pid" 2>/dev/null || { echo "$bench_name: agent ended:" >&2; cat "$log" >&2; exit 1; }
        sleep 0.01
    done
}
more_than() {   # more_than N COMMAND...: whether the number COMMAND prints exceeds N
    local n=$1
    shift
    [ "$("$@")" -gt "$n" ]
}
# Seconds since the time stamp T0 (of now) beyond SECONDS?
elapsed_over() {   # elapsed_over T0 SECONDS
    awk -v a="$1" -v b="$(now)" -v s="$2" 'BEGIN { exit !(b - a > s) }'
}

# The storage family's peer manager in the background (peer_pid, its log
# WORK/peer.log); returns once it has started.
start_disk_peer() {
    mkdir -p /opt/varden/storage
    "$bin/vsxdiskgated" >"$work/peer.log" 2>&1 &
    peer_pid=$!
    until grep -q "Started Varden" "$work/peer.log" 2>/dev/null; do sleep 0.05; done
}
# A storage agent PROGRAM -p 3600 on the machine PROFILE (a fresh state), its
# log WORK/agent.log; returns once vsxdiskgated has connected it. t_start and
# t_ready: the times of its start and of the connection.
start_storage_agent() {   # start_storage_agent PROGRAM PROFILE
    rm -rf "$2.state"
    local before
    before=$(grep -c "Connect agent: *$1" "$work/peer.log" || true)
    t_start=$(now)
    VSX_SIM="$2" "$bin/$1" -p 3600 >"$work/agent.log" 2>&1 &
    agent_pid=$!
    await_agent "$work/agent.log" more_than "$before" grep -c "Connect agent: *$1" "$work/peer.log"
    t_ready=$(now)
}
# Stops the agent and waits until its registry directory DIR is gone.
stop_agent_of() {   # stop_agent_of DIR
    stop_pid "$agent_pid"
    agent_pid=
    until [ ! -e "$1" ]; do sleep 0.05; done
}

# Of the numbers on standard input: "COUNT MEDIAN P99 MIN MAX" (the 99th
# percentile the value at rank ceil(0.99 COUNT), at least the first).
median_p99() {
    sort -n | awk 'BEGIN { OFMT = "%.17g" } { v[NR] = $1 } END {
        p = int(0.99 * NR + 0.999); if (p < 1) p = 1
        print NR, (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[p], v[1], v[NR] }'
}
