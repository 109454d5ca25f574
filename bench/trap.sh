#!/bin/bash
# trap.sh: agents' traps through the server peer manager to snmptrapd.
#
# Starts snmptrapd on 127.0.0.1:162, snmpd (master agentx, one trapsink
# 127.0.0.1), the extension vsxagentx and vsxhostgated on the simulated
# server of sim/profiles/server.json, whose board takes a copy of every
# trap. There is no /opt/varden/vsx.conf, so no e-mail is sent: what is
# measured is the SNMP side of the pipeline (the trap-flags GET from snmpd
# that each trap makes while that object has no value, the object read, the
# trap session, the board copy and the send).
#
# The agents are build/bin/bench_trap_sender processes: each publishes a
# processor row benchtrap/cpu.N and sends traps on it (the row's name and
# status as items) straight to the peer manager's mailbox 1, every trap
# with a trap number of its own and its send time (CLOCK_REALTIME) noted.
# snmptrapd logs one line per trap, and `bench_trap_sender stamp` between
# it and its log file notes the time each line arrives. Joined by trap
# number, they give the time from send to receipt.
#
# Phases, with 1 and with 4 senders at once:
#   burst  each sender sends as fast as the queue takes the traps; the
#          figure is traps per second from the first send to the last
#          receipt, and the latency is mostly the wait in the queue;
#   paced  each sender sends one trap every 10 ms, so the latency is that
#          of a trap meeting an idle (1 sender) or busy (4) pipeline.
# The table gives traps sent and received, traps per second, and the
# latency's median and 99th percentile; then the CPU time that the peer
# manager, snmpd, vsxagentx and snmptrapd spent per trap in the burst
# phases. A first round of 20 traps warms the pipeline up and is not counted.
# Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself when
# started outside; all traffic is on their loopback. Programs come from
# build/bin of the source tree, or from $VSX_BIN_DIR.
set -euo pipefail
export LC_ALL=C

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

BURST_TOTAL=4000         # traps of a burst phase, shared by its senders
PACED_COUNT=200          # traps of each sender in a paced phase
PACED_GAP_US=10000       # between a paced sender's traps
RUN_LIMIT=150            # seconds for the whole run
PHASE_LIMIT=40           # seconds to wait for a phase's traps at snmptrapd
SNMP_DIR=/tmp/snmp
AGENTX_SOCKET=/tmp/agentx.sock
READY_OID=1.3.6.1.4.1.30187.2.1.1.0

for prog in vsxagentx vsxhostgated bench_trap_sender; do
    [ -x "$bin/$prog" ] || { echo "trap: $bin/$prog not built" >&2; exit 1; }
done
for tool in /usr/sbin/snmpd /usr/sbin/snmptrapd snmpget; do
    command -v "$tool" >/dev/null || { echo "trap: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d /tmp/trapbench.XXXXXX)
mkdir -p "$SNMP_DIR" "$work/state" /opt/varden/server /opt/varden/storage /tmp/sim
export SNMPCONFPATH=$SNMP_DIR SNMP_PERSISTENT_DIR=$work/state MIBS=
cp "$root/sim/profiles/server.json" /tmp/sim/machine.json
rm -f /opt/varden/vsx.conf

declare -A pid=()
ORDER=(vsxhostgated vsxagentx snmpd snmptrapd)   # stopping order

cleanup() {
    local name
    for name in "${ORDER[@]}"; do
        stop_pid "${pid[$name]:-}"
    done
    [ -n "${stamp_pid:-}" ] && wait "$stamp_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$SECONDS
out_of_time() { [ $((SECONDS - start)) -ge "$RUN_LIMIT" ]; }
die() { echo "trap: $*" >&2; exit 1; }

cat >"$SNMP_DIR/snmpd.conf" <<EOF
rocommunity public 127.0.0.1
rwcommunity private 127.0.0.1
master agentx
agentXSocket $AGENTX_SOCKET
agentXTimeout 30
agentXRetries 0
sysName bench-server
trapsink 127.0.0.1 public
EOF
echo "disableAuthorization yes" >"$SNMP_DIR/snmptrapd.conf"

# snmptrapd's log lines get their time of arrival on the way to the file.
/usr/sbin/snmptrapd -f -Lo -C -c "$SNMP_DIR/snmptrapd.conf" -X -On -p "$work/snmptrapd.pid" \
    -F 'VSXTRAP %q %v\n' 127.0.0.1:162 2>"$work/snmptrapd.err" |
    "$bin/bench_trap_sender" stamp >"$work/received" &
stamp_pid=$!
until grep -q "NET-SNMP version" "$work/received" 2>/dev/null; do
    out_of_time && die "snmptrapd did not start: $(cat "$work/snmptrapd.err")"
    sleep 0.05
done
pid[snmptrapd]=$(cat "$work/snmptrapd.pid")

/usr/sbin/snmpd -f -Lo -C -c "$SNMP_DIR/snmpd.conf" -p "$work/snmpd.pid" 127.0.0.1:161 >"$work/snmpd.log" 2>&1 &
pid[snmpd]=$!
until snmpget -v2c -c public -t 1 -r 0 127.0.0.1 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1; do
    out_of_time && die "snmpd did not answer: $(cat "$work/snmpd.log")"
    sleep 0.1
done
"$bin/vsxagentx" -x "$AGENTX_SOCKET" >"$work/vsxagentx.log" 2>&1 &
pid[vsxagentx]=$!
VSX_SIM=/tmp/sim/machine.json "$bin/vsxhostgated" >"$work/vsxhostgated.log" 2>&1 &
pid[vsxhostgated]=$!
until snmpget -v2c -c public -On -t 1 -r 0 127.0.0.1 "$READY_OID" 2>/dev/null | grep -q INTEGER; do
    out_of_time && die "vsxhostgated did not start: $(cat "$work/vsxhostgated.log")"
    sleep 0.1
done

# received BASE: how many traps numbered BASE .. BASE + 999999 snmptrapd logged.
received() {
    awk -v lo="$1" '$2 == "VSXTRAP" { t = $3; sub(/^\.+/, "", t); t += 0; if (t >= lo && t < lo + 1000000) n++ }
                    END { print n + 0 }' "$work/received"
}

# cpu PID: user + system clock ticks the process has used.
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
declare -A cpu_used=()
burst_traps=0

# phase NAME SENDERS COUNT GAP_US BASE: runs the senders at once and waits
# for their traps at snmptrapd; prints one line of the table.
phase() {
    local name=$1 senders=$2 count=$3 gap=$4 base=$5 i p
    local -A before=()
    local -a spids=()
    for p in "${ORDER[@]}"; do before[$p]=$(cpu "${pid[$p]}"); done
    for ((i = 1; i <= senders; i++)); do
        "$bin/bench_trap_sender" send "$i" "$count" $((base + i * 100000)) $gap >"$work/sent.$name.$i" &
        spids+=($!)
    done
    for p in "${spids[@]}"; do wait "$p" || die "a sender of phase $name failed"; done
    local expected=$((senders * count)) waited=$SECONDS
    until [ "$(received "$base")" -ge "$expected" ]; do
        if [ $((SECONDS - waited)) -ge "$PHASE_LIMIT" ] || out_of_time; then break; fi
        sleep 0.1
    done
    if [ "$name" = burst ]; then
        for p in "${ORDER[@]}"; do
            cpu_used[$p]=$((${cpu_used[$p]:-0} + $(cpu "${pid[$p]}") - ${before[$p]}))
        done
        burst_traps=$((burst_traps + expected))
    fi
    [ "$name" = warmup ] && return 0
    cat "$work"/sent."$name".* | awk -v lo="$base" -v name="$name" -v senders="$senders" -v sent="$expected" '
        NR == FNR { at[$1] = $2; if (first == "" || $2 < first) first = $2; next }
        $2 == "VSXTRAP" {
            t = $3; sub(/^\.+/, "", t); t += 0
            if (t < lo || t >= lo + 1000000 || !(t in at)) next
            if (t in seen) { dup++; next }
            seen[t] = 1
            lat[++n] = ($1 - at[t]) / 1e6
            if ($1 > last) last = $1
        }
        END {
            if (n == 0) { printf "%-6s %7d %8d %8d %10s %10s %10s\n", name, senders, sent, 0, "-", "-", "-"; exit }
            # Shell sort of the latencies.
            for (gap = int(n / 2); gap > 0; gap = int(gap / 2))
                for (i = gap + 1; i <= n; i++) {
                    v = lat[i]
                    for (j = i; j > gap && lat[j - gap] > v; j -= gap) lat[j] = lat[j - gap]
                    lat[j] = v
                }
            median = n % 2 ? lat[(n + 1) / 2] : (lat[n / 2] + lat[n / 2 + 1]) / 2
            p99 = lat[int(0.99 * n + 0.999999) < 1 ? 1 : int(0.99 * n + 0.999999)]
            rate = n / ((last - first) / 1e9)
            printf "%-6s %7d %8d %8d %10.0f %10.2f %10.2f%s\n", name, senders, sent, n, rate, median, p99,
                   dup ? "  (" dup " duplicates)" : ""
        }' /dev/stdin "$work/received"
}

phase warmup 1 20 0 1000000
echo "traps through vsxhostgated to snmptrapd (no e-mail; board copy on the simulated server)"
printf '%-6s %7s %8s %8s %10s %10s %10s\n' phase senders sent received "traps/s" "median ms" "p99 ms"
phase burst 1 "$BURST_TOTAL" 0 2000000
phase burst 4 $((BURST_TOTAL / 4)) 0 3000000
phase paced 1 "$PACED_COUNT" "$PACED_GAP_US" 4000000
phase paced 4 "$PACED_COUNT" "$PACED_GAP_US" 5000000
echo "(paced: each sender one trap every $((PACED_GAP_US / 1000)) ms, so traps/s is the offered rate)"

tck=$(getconf CLK_TCK)
printf 'CPU time per trap in the burst phases (%d traps, clock tick %d ms):' "$burst_traps" $((1000 / tck))
for p in vsxhostgated snmpd vsxagentx snmptrapd; do
    awk -v p="$p" -v t="${cpu_used[$p]:-0}" -v n="$burst_traps" -v tck="$tck" \
        'BEGIN { printf " %s %.0f us", p, n ? t * 1e6 / tck / n : 0 }'
    [ "$p" = snmptrapd ] || printf ','
done
echo
lines=$(grep -c . "$work/vsxhostgated.log" || true)
echo "vsxhostgated logged $lines lines; the first ones:"
head -5 "$work/vsxhostgated.log" | sed 's/^/  /'
