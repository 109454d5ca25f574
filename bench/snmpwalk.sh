#!/bin/bash
# snmpwalk.sh: SNMP walks through the whole stack against snmpd's own cost
# and against a standard AgentX subagent, and the peak memory of the daemons.
#
# For N = 100, 1,000 and 10,000 varbinds it starts snmpd (master agentx), the
# extension vsxagentx, both peer managers (vsxhostgated, vsxdiskgated) and
# the minimal agent with N/5 rows of stdeq/cpu (vsxminid -M N/5 -p 3600, 5
# served items a row), so that the processor table
# 1.3.6.1.4.1.30187.1.2.2.1.1 holds exactly N varbinds. snmpd gets a table
# of its own, served from its memory: N `override` lines
# .1.3.6.1.4.1.8072.9999.9999.1.<i> (and one more object after them, so the
# walk's last request stays inside snmpd). The anchor operators compare us
# with is a second snmpd started as an AgentX subagent of the first (snmpd -f
# -X) with N `override` lines of its own subtree .1.3.6.1.4.1.8072.9999.9998.1
# (and one more object after them), served from its memory.
#
# The three tables are walked with snmpwalk (one GETNEXT per varbind) and with
# snmpbulkwalk (GETBULK, 10 repetitions a request, the client's default),
# 3 runs each, interleaved; every run's varbinds are counted. The table
# gives the median in microseconds per varbind, client start included, and
# the ratios ours / subagent's and ours / snmpd's; then the growth of the per-varbind cost from
# N = 100 to N = 10,000 and the marginal cost per varbind between 1,000 and
# 10,000 (start-up costs cancel out there). The last GETBULK of a bulk walk
# runs past the table and through the ends of the following groups, a fixed
# cost of our stack that dominates its bulk figure at N = 100.
#
# At the largest N it also times single requests from one client process
# (build/bin/bench_snmp_requests, so no client start is counted): GET,
# GETNEXT inside a column and GETNEXT across the end of a column, each with
# 1 and with 100 varbinds, to split the cost into a per-request and a
# per-varbind part, and one GETNEXT past the end of group 1; the same for
# the subagent's table. It adds up the CPU time snmpd, the subagent,
# vsxagentx and vsxhostgated spend during the walks there
# (/proc/PID/stat), and reads the peak resident memory (VmHWM) of
# vsxhostgated and vsxagentx after the walks, of vsxdiskgated, which serves
# nothing here, and of snmpd.
# Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself when
# started outside; all traffic is on their loopback. Programs come from
# build/bin of the source tree, or from $VSX_BIN_DIR.
set -euo pipefail
export LC_ALL=C

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

SIZES=(100 1000 10000)
RUNS=3
ITEMS_PER_ROW=5          # served items of a stdeq/cpu row
RUN_LIMIT=420            # seconds for the whole run
WALK_LIMIT=60            # seconds for one walk
PDU_VARBINDS=100         # varbinds of a request in the GET / GETNEXT split (at most 128)
OURS=1.3.6.1.4.1.30187.1.2.2.1.1        # vdnSeCpuEntry (stdeq/cpu rows)
OWN=1.3.6.1.4.1.8072.9999.9999.1        # snmpd's override objects
SUB=1.3.6.1.4.1.8072.9999.9998.1        # the AgentX subagent's override objects
SNMP_DIR=/tmp/snmp
AGENTX_SOCKET=/tmp/agentx.sock

for prog in vsxagentx vsxhostgated vsxdiskgated vsxminid bench_snmp_requests; do
    [ -x "$bin/$prog" ] || { echo "snmpwalk: $bin/$prog not built" >&2; exit 1; }
done
for tool in /usr/sbin/snmpd snmpwalk snmpbulkwalk snmpget snmpgetnext; do
    command -v "$tool" >/dev/null || { echo "snmpwalk: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d /tmp/snmpwalk.XXXXXX)
mkdir -p "$SNMP_DIR" "$work/state" /opt/varden/server /opt/varden/storage
# snmpd and the clients read only this directory and keep their state here.
export SNMPCONFPATH=$SNMP_DIR SNMP_PERSISTENT_DIR=$work/state MIBS=

declare -A pid=()
ORDER=(vsxminid vsxhostgated vsxdiskgated vsxagentx subagent snmpd)   # stopping order

stop_stack() {
    local name
    for name in "${ORDER[@]}"; do
        stop_pid "${pid[$name]:-}"
        pid[$name]=
    done
}
cleanup() {
    stop_stack
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$SECONDS
out_of_time() { [ $((SECONDS - start)) -ge "$RUN_LIMIT" ]; }
fail() {   # fail MESSAGE: prints it with the logs and ends the run
    echo "snmpwalk: $*" >&2
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "---- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

launch() {   # launch NAME CMD...: runs CMD in the background, output in $work/NAME.log
    local name=$1
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pid[$name]=$!
}

answers() {   # answers OID: a GET of OID gives a value
    snmpget -v2c -c public -On -t 1 -r 0 127.0.0.1 "$1" 2>/dev/null | grep -q ' = INTEGER: '
}
wait_answer() {   # wait_answer OID SECONDS WHAT
    local until=$((SECONDS + $2)) name
    until answers "$1"; do
        for name in "${!pid[@]}"; do
            [ -n "${pid[$name]}" ] && ! kill -0 "${pid[$name]}" 2>/dev/null && fail "$name ended while waiting for $3"
        done
        [ "$SECONDS" -ge "$until" ] && fail "$3 did not answer $1 within $2 s"
        out_of_time && fail "time limit reached while waiting for $3"
        sleep 0.1
    done
}

start_stack() {   # start_stack N: the stack with N varbinds in both tables
    local n=$1 rows=$(($1 / ITEMS_PER_ROW)) i
    {
        echo "rocommunity public 127.0.0.1"
        echo "master agentx"
        echo "agentXSocket $AGENTX_SOCKET"
        echo "agentXTimeout 30"
        echo "agentXRetries 0"
        echo "dontLogTCPWrappersConnects yes"
        for ((i = 1; i <= n; i++)); do
            echo "override .$OWN.$i integer $i"
        done
        echo "override .${OWN%.1}.2.0 integer 0"
    } >"$SNMP_DIR/snmpd.conf"
    launch snmpd /usr/sbin/snmpd -f -Lo -C -c "$SNMP_DIR/snmpd.conf" -p "$work/snmpd.pid" 127.0.0.1:161
    wait_answer "$OWN.$n" 30 snmpd
    # The anchor: a subagent that serves only its override objects.
    {
        echo "agentXSocket $AGENTX_SOCKET"
        echo "agentXTimeout 30"
        echo "agentXRetries 0"
        for ((i = 1; i <= n; i++)); do
            echo "override .$SUB.$i integer $i"
        done
        echo "override .${SUB%.1}.2.0 integer 0"
    } >"$SNMP_DIR/subagent.conf"
    launch subagent /usr/sbin/snmpd -f -X -Lo -C -c "$SNMP_DIR/subagent.conf" -p "$work/subagent.pid" -I override
    wait_answer "$SUB.$n" 60 "the AgentX subagent"
    launch vsxagentx "$bin/vsxagentx" -x "$AGENTX_SOCKET"
    launch vsxhostgated "$bin/vsxhostgated"
    launch vsxdiskgated "$bin/vsxdiskgated"
    launch vsxminid "$bin/vsxminid" -p 3600 -M "$rows"
    wait_answer "$OURS.6.$rows" 30 "the stack"
}

CPU_NAMES=(snmpd subagent vsxagentx vsxhostgated)
cpu_ticks() {   # cpu_ticks: user + system clock ticks of each of CPU_NAMES so far
    local name
    for name in "${CPU_NAMES[@]}"; do
        awk '{ printf "%d ", $14 + $15 }' "/proc/${pid[$name]}/stat"
    done
}

hwm() {   # hwm NAME: VmHWM of the process in kB
    awk '$1 == "VmHWM:" { print $2 }' "/proc/${pid[$1]}/status"
}

# time_walk TOOL OID: runs the walk once, prints "MICROSECONDS VARBINDS".
time_walk() {
    local tool=$1 oid=$2 t0 t1 count
    t0=${EPOCHREALTIME/./}
    timeout "$WALK_LIMIT" "$tool" -v2c -c public -On -Cc -t 20 -r 0 127.0.0.1 "$oid" >"$work/walk.out" 2>&1 ||
        fail "$tool of $oid failed: $(tail -n 1 "$work/walk.out")"
    t1=${EPOCHREALTIME/./}
    count=$(grep -c ' = ' "$work/walk.out" || true)
    echo "$((t1 - t0)) $count"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# request_time MODE REPEATS OID...: the median round trip in microseconds of
# REPEATS requests (one PDU of MODE get or getnext with all the OIDs) sent
# from one client process; notes answers that are not values.
request_time() {
    local mode=$1 repeats=$2 line median answered
    shift 2
    out_of_time && fail "time limit reached during the single requests"
    line=$(timeout "$WALK_LIMIT" "$bin/bench_snmp_requests" -r "$repeats" "$mode" "$@" 2>"$work/requests.err") ||
        fail "bench_snmp_requests $mode $1 ... failed: $(tail -n 1 "$work/requests.err")"
    read -r median _ _ answered <<<"$line"   # median, mean, min, answered
    [ "$answered" -eq $# ] || echo "  note: $mode of $# varbinds ($1 ...): $answered answered with a value" >&2
    echo "$median"
}

# last_of_group OID: the last object of group 1 (1.3.6.1.4.1.30187.1), found
# by GETNEXT from OID, which lies in it; at most 100 steps.
last_of_group() {
    local at=$1 next i
    for ((i = 0; i < 100; i++)); do
        next=$(snmpgetnext -v2c -c public -On -t 20 -r 0 127.0.0.1 "$at" 2>/dev/null | awk 'NR == 1 { print $1 }')
        case $next in
        .1.3.6.1.4.1.30187.1.*) at=${next#.} ;;
        *) break ;;
        esac
    done
    echo "$at"
}

# split_costs N: per-request and per-varbind cost of GET and GETNEXT.
split_costs() {
    local n=$1 rows=$(($1 / ITEMS_PER_ROW)) k=$PDU_VARBINDS i
    local -a our_get=() our_next=() our_edge=() own_get=() own_next=() sub_get=() sub_next=()
    local mid=$((rows / 2)) own_mid=$((n / 2))
    [ "$mid" -gt "$k" ] || mid=$((k + 1))
    for ((i = 0; i < k; i++)); do
        our_get+=("$OURS.1.$((mid - k / 2 + i))")
        our_next+=("$OURS.1.$((mid - k / 2 + i - 1))")
        our_edge+=("$OURS.$((1 + i % 4)).$rows")   # the next one is row 1 of the next column
        own_get+=("$OWN.$((own_mid + i))")
        own_next+=("$OWN.$((own_mid + i - 1))")
        sub_get+=("$SUB.$((own_mid + i))")
        sub_next+=("$SUB.$((own_mid + i - 1))")
    done
    echo
    echo "Single requests at N = $n from one client process (median round trip, microseconds):"
    printf '%-36s %12s %24s\n' "" "1 varbind" "each further (of $k)"
    split_line() {   # split_line LABEL MODE REPEATS_1 REPEATS_K OID...
        local label=$1 mode=$2 r1=$3 rk=$4 t1 tk
        shift 4
        t1=$(request_time "$mode" "$r1" "$1")
        tk=$(request_time "$mode" "$rk" "$@")
        awk -v l="$label" -v a="$t1" -v b="$tk" -v k="$#" \
            'BEGIN { printf "%-36s %12.1f %24.1f\n", l, a, (b - a) / (k - 1) }'
        last_one=$t1
    }
    local last_one inside edge past
    split_line "ours   GET" get 200 50 "${our_get[@]}"
    split_line "ours   GETNEXT inside a column" getnext 200 50 "${our_next[@]}"
    inside=$last_one
    split_line "ours   GETNEXT at a column's end" getnext 50 5 "${our_edge[@]}"
    edge=$last_one
    local last
    last=$(last_of_group "$OURS.6.$rows")
    past=$(request_time getnext 5 "$last")
    printf '%-36s %12.1f %24s\n' "ours   GETNEXT past group 1's end" "$past" "-"
    echo "  (the last object of group 1 is $last)"
    split_line "subagent GET" get 200 50 "${sub_get[@]}"
    split_line "subagent GETNEXT" getnext 200 50 "${sub_next[@]}"
    split_line "snmpd  GET" get 200 50 "${own_get[@]}"
    split_line "snmpd  GETNEXT" getnext 200 50 "${own_next[@]}"
    awk -v e="$edge" -v i="$inside" -v p="$past" 'BEGIN {
        printf "  ours: a GETNEXT at a column'"'"'s end costs %.2fx one inside a column (goal: at most 2x);\n", e / i
        printf "        past group 1'"'"'s end %.2f ms (goal: at most 2 ms)\n", p / 1000 }'
}

declare -A med=() cpu=()
tick_us=$((1000000 / $(getconf CLK_TCK)))
KINDS=("ours walk" "ours bulk" "subagent walk" "subagent bulk" "snmpd walk" "snmpd bulk")
kind_cmd() {   # kind_cmd KIND: "TOOL OID"
    case $1 in
    "ours walk") echo "snmpwalk $OURS" ;;
    "ours bulk") echo "snmpbulkwalk $OURS" ;;
    "subagent walk") echo "snmpwalk $SUB" ;;
    "subagent bulk") echo "snmpbulkwalk $SUB" ;;
    "snmpd walk") echo "snmpwalk $OWN" ;;
    "snmpd bulk") echo "snmpbulkwalk $OWN" ;;
    esac
}

echo "SNMP walks of N varbinds: our stack ($OURS) against an AgentX subagent ($SUB) and snmpd's own table ($OWN)"
largest=${SIZES[${#SIZES[@]} - 1]}
declare -A mem_start=() mem_walked=()
for n in "${SIZES[@]}"; do
    out_of_time && fail "time limit reached before N = $n"
    start_stack "$n"
    if [ "$n" -eq "$largest" ]; then
        for name in vsxhostgated vsxagentx vsxdiskgated subagent snmpd; do
            mem_start[$name]=$(hwm "$name")
        done
    fi
    declare -A times=()
    counts=""
    for ((r = 1; r <= RUNS; r++)); do
        for kind in "${KINDS[@]}"; do
            out_of_time && fail "time limit reached at N = $n, run $r ($kind)"
            read -r tool oid <<<"$(kind_cmd "$kind")"
            read -r -a c0 <<<"$(cpu_ticks)"
            read -r us count <<<"$(time_walk "$tool" "$oid")"
            read -r -a c1 <<<"$(cpu_ticks)"
            for i in "${!CPU_NAMES[@]}"; do
                cpu["$n $kind ${CPU_NAMES[$i]}"]=$((${cpu["$n $kind ${CPU_NAMES[$i]}"]:-0} + c1[i] - c0[i]))
            done
            times[$kind]+="$us "
            if [ "$count" -ne "$n" ]; then
                counts+="  note: N = $n, $kind, run $r walked $count varbinds"$'\n'
            fi
        done
    done
    for kind in "${KINDS[@]}"; do
        # shellcheck disable=SC2086
        med["$n $kind"]=$(median ${times[$kind]})
    done
    printf '%s' "$counts"
    [ -z "$counts" ] && echo "N = $n: every run walked exactly $n varbinds; runs in ms:" ||
        echo "N = $n: runs in ms (see the notes on the varbind counts above):"
    for kind in "${KINDS[@]}"; do
        # shellcheck disable=SC2046
        printf '  %-14s%s\n' "$kind" "$(printf ' %9.1f' $(awk '{ for (i = 1; i <= NF; i++) print $i / 1000 }' <<<"${times[$kind]}"))"
    done
    if [ "$n" -eq "$largest" ]; then
        for name in vsxhostgated vsxagentx vsxdiskgated subagent snmpd; do
            mem_walked[$name]=$(hwm "$name")
        done
        if out_of_time; then
            echo "time limit reached: the single requests are left out"
        else
            split_costs "$n"
        fi
    fi
    stop_stack
    unset times
done

echo
echo "Microseconds per varbind (median of $RUNS walks; client start included), the three tables beside each other:"
printf '%-7s | %-19s | %-19s | %-19s | %-29s | %-23s\n' "" "snmpd's own table" "AgentX subagent" "ours" \
    "ours / subagent" "ours / snmpd"
printf '%-7s | %9s %9s | %9s %9s | %9s %9s | %14s %14s | %11s %11s\n' N walk bulk walk bulk walk bulk walk bulk walk bulk
for n in "${SIZES[@]}"; do
    awk -v n="$n" -v ow="${med["$n ours walk"]}" -v ob="${med["$n ours bulk"]}" \
        -v aw="${med["$n subagent walk"]}" -v ab="${med["$n subagent bulk"]}" \
        -v sw="${med["$n snmpd walk"]}" -v sb="${med["$n snmpd bulk"]}" \
        'BEGIN { printf "%-7d | %9.1f %9.1f | %9.1f %9.1f | %9.1f %9.1f | %13.2fx %13.2fx | %10.1fx %10.1fx\n",
                 n, sw / n, sb / n, aw / n, ab / n, ow / n, ob / n, ow / aw, ob / ab, ow / sw, ob / sb }'
done
echo "(goal: ours/subagent at most 1.00x)"

first=${SIZES[0]}
second=${SIZES[1]}
echo
echo "Growth from N = $first to N = $largest:"
printf '%-14s %22s %26s\n' "" "per-varbind cost" "marginal per varbind"
for kind in "${KINDS[@]}"; do
    awk -v k="$kind" -v a="${med["$first $kind"]}" -v b="${med["$second $kind"]}" -v c="${med["$largest $kind"]}" \
        -v na="$first" -v nb="$second" -v nc="$largest" \
        'BEGIN { printf "%-14s %7.1f -> %5.1f us (x%.2f) %10.1f us (%d..%d)\n",
                 k, a / na, c / nc, (c / nc) / (a / na), (c - b) / (nc - nb), nb, nc }'
done
echo "(x1.00 is linear total time; the marginal cost leaves out the client's start)"

echo
echo "CPU time (user + system) per varbind during the walks at N = $largest, microseconds" \
    "(all $RUNS runs; ticks of $tick_us us):"
printf '%-14s %9s %9s %10s %13s %18s\n' "" snmpd subagent vsxagentx vsxhostgated "wall (median)"
for kind in "${KINDS[@]}"; do
    awk -v k="$kind" -v s="${cpu["$largest $kind snmpd"]}" -v x="${cpu["$largest $kind subagent"]}" \
        -v a="${cpu["$largest $kind vsxagentx"]}" \
        -v h="${cpu["$largest $kind vsxhostgated"]}" -v t="$tick_us" -v n="$largest" -v r="$RUNS" \
        -v w="${med["$largest $kind"]}" \
        'BEGIN { d = n * r / t; printf "%-14s %9.1f %9.1f %10.1f %13.1f %18.1f\n", k, s / d, x / d, a / d, h / d, w / n }'
done
echo "(snmpd is the master in every row; the subagent takes part in its own rows only)"

echo
echo "Peak resident memory (VmHWM, kB) at N = $largest:"
printf '  %-13s %12s %18s\n' "" "after start" "after the walks"
for name in vsxhostgated vsxagentx vsxdiskgated subagent snmpd; do
    printf '  %-13s %12s %18s\n' "$name" "${mem_start[$name]}" "${mem_walked[$name]}"
done
echo "  (vsxdiskgated serves nothing here: its figures are the idle ones;" \
    "snmpd and the subagent hold $largest override objects each)"
echo "total run time: $((SECONDS - start)) s"
