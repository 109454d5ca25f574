# envmond_thermal.sh, sourced by envmond.sh at its end (its helpers, the
# trap-path stack and $work in place): the temperature sensors and the
# thermal state.
#
# First, on the running stack (vsxenvmond -p 1 on the bundled server), five
# times: the critical sensor (the second, "Ambient", threshold 45) is set to
# 60 degrees and the time until trap 6040 reaches snmptrapd is taken
# (goal: the poll period plus 50 ms); then it is set back, which sends 6042
# and arms the trap again.
#
# Then the stack goes, the test peer comes back, and vsxenvmond -p 3600
# runs on the bundled server (4 sensors), on server-rich (40) and on
# server-rich with 10, 40 and 160 sensors and as many redundant fans. For
# each: the agent's CPU time over 50 polls (SIGALRM and a ping) gives a
# poll's cost; the simulated devices' share is the data-table requests a poll
# makes (from the simulated server's request log) times the cost of one
# request in CPU time (build/bin/bench_cdt_requests on the same machine).
# On server-rich, VmRSS over 1,000 polls, which must not grow.

THERMAL_POLLS=${THERMAL_POLLS:-50}

thermal_bench() {
    need_programs envmond bench_cdt_requests
    thermal_trap_latency
    thermal_poll_cost
}

thermal_trap_latency() {
    local r seen t0 t1
    echo
    echo "trap 6040 after the critical sensor fails (vsxenvmond -p 1; goal 1.05 s):"
    sensor_traps() { grep -c "Trap ($1)" "$work/snmptrapd.log" || true; }
    for ((r = 0; r < ROUNDS; r++)); do
        seen=$(sensor_traps 6040)
        t0=$(now)
        "$bin/vsxsim" inject sensors.list.1.celsius 60 >/dev/null
        until [ "$(sensor_traps 6040)" -gt "$seen" ]; do sleep 0.005; done
        t1=$(now)
        awk -v a="$t0" -v b="$t1" -v r="$((r + 1))" 'BEGIN { printf "  round %d: %.3f s\n", r, b - a }'
        seen=$(sensor_traps 6042)
        "$bin/vsxsim" inject sensors.list.1.celsius 24 >/dev/null
        until [ "$(sensor_traps 6042)" -gt "$seen" ]; do sleep 0.02; done
    done

    stop_pid "$agent_pid"
    agent_pid=
    for p in "${PIDS[@]}"; do stop_pid "$p"; done
    PIDS=()
    until [ ! -e "$HEALTH" ]; do sleep 0.05; done
    unset VSX_SIM
}

thermal_poll_cost() {
    local machine n i
    fast_profile server-rich "$work/server-rich.json"
    for n in 10 40 160; do
        python3 - "$work/server-rich.json" "$work/rich$n.json" "$n" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
n = int(sys.argv[3])
base = d["sensors"]["list"]
d["sensors"]["list"] = [dict(base[i % len(base)]) for i in range(n)]
d["fans"]["list"] = [dict(d["fans"]["list"][i % len(d["fans"]["list"])]) if d["fans"]["list"] else {}
                     for i in range(n)]
json.dump(d, open(sys.argv[2], "w"))
PY
    done
    start_test_peer "$work/peer.log"
    echo
    echo "a poll's cost by the number of sensors and fans (vsxenvmond -p 3600, $THERMAL_POLLS polls, the agent's CPU time):"
    local tick
    tick=$(getconf CLK_TCK)
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    for machine in server server-rich rich10 rich40 rich160; do
        start_agent "$machine"
        local log="$work/$machine.json.state/requests.log" t0 t1 c0 c1 per_request
        c0=$(grep -c "cdt: command" "$log" || true)
        t0=$(cpu_ticks "$agent_pid")
        for ((i = 1; i <= THERMAL_POLLS; i++)); do kill -ALRM "$agent_pid"; ping_agent; done
        t1=$(cpu_ticks "$agent_pid")
        c1=$(grep -c "cdt: command" "$log" || true)
        if [ "$machine" = server-rich ]; then
            mem_header "$agent_pid"
            for ((i = 1; i <= POLLS; i++)); do
                kill -ALRM "$agent_pid"
                ping_agent
                mem_sample "$agent_pid" "$i"
            done
            mem_verdict
        fi
        stop_agent
        per_request=$(VSX_SIM="$work/$machine.json" "$bin/bench_cdt_requests" 500 2>/dev/null | awk '/^mean/ { print $2 }')
        awk -v n="$THERMAL_POLLS" -v m="$machine" -v a="$t0" -v b="$t1" -v hz="$tick" -v r0="$c0" -v r1="$c1" \
            -v us="$per_request" \
            'BEGIN { poll = (b - a) / hz / n * 1000; req = (r1 - r0) / n; sim = req * us / 1000
                     printf "  %-11s %.2f ms a poll; %d data-table requests a poll at %.1f us CPU: %.2f ms (%.0f %%) in the simulated devices\n",
                            m, poll, req, us, sim, (poll > 0 ? 100 * sim / poll : 0) }'
    done
    stop_pid "$peer_pid"
    peer_pid=
}
