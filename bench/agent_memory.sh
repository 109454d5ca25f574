#!/bin/bash
# agent_memory.sh: an agent's memory over 1,000 polls.
#
# Starts the test peer and the minimal agent (vsxminid -p 3600, so its own
# timer never polls during the run), then drives 1,000 polls by sending the
# agent SIGALRM, each time waiting until vdnMiniPolls in its object
# mini/status has moved on. VmRSS and VmHWM of the agent are sampled after
# polls 10, 100, 500 and 1000; the end line tells whether RSS grew between
# poll 100 and poll 1000. Measures and prints only.
#
# Runs in private namespaces (tests/ns/vsxns), entering them itself when
# started outside. Programs come from build/bin of the source tree, or from
# $VSX_BIN_DIR.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_namespaces "${BASH_SOURCE[0]}" "$@"

POLLS=1000
SAMPLES=" 10 100 500 1000 "
STATUS=/var/spool/varden/server/registry/mini/status
RUN_LIMIT=50        # seconds for the whole run
RESEND_AFTER=1      # seconds without progress before SIGALRM is sent again

for prog in vsxtestpeer vsxminid vsxobjdump; do
    [ -x "$bin/$prog" ] || { echo "agent_memory: $bin/$prog not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/agent_memory.XXXXXX)
peer_pid=
agent_pid=

cleanup() {
    stop_pid "$agent_pid"
    stop_pid "$peer_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$SECONDS
out_of_time() { [ $((SECONDS - start)) -ge "$RUN_LIMIT" ]; }

# The agent's poll counter; empty while the file cannot be read.
polls() {
    "$bin/vsxobjdump" "$STATUS" 2>/dev/null | awk '/"[[:space:]]*vdnMiniPolls"/ { print $NF; exit }'
}

# The peer first, so the agent registers at start.
"$bin/vsxtestpeer" >"$work/peer.log" 2>&1 &
peer_pid=$!
until grep -q "listening" "$work/peer.log" 2>/dev/null; do
    kill -0 "$peer_pid" 2>/dev/null || { echo "agent_memory: test peer ended:" >&2; cat "$work/peer.log" >&2; exit 1; }
    out_of_time && { echo "agent_memory: test peer did not start" >&2; exit 1; }
    sleep 0.05
done

"$bin/vsxminid" -p 3600 >"$work/agent.log" 2>&1 &
agent_pid=$!
until [ "$(polls)" = 0 ] && grep -q "registered vsxminid" "$work/peer.log"; do
    kill -0 "$agent_pid" 2>/dev/null || { echo "agent_memory: agent ended:" >&2; cat "$work/agent.log" >&2; exit 1; }
    out_of_time && { echo "agent_memory: agent did not start and register" >&2; exit 1; }
    sleep 0.05
done

echo "agent vsxminid pid $agent_pid, registered; driving $POLLS polls by SIGALRM"
mem_header "$agent_pid"

resent=0
t0=$(date +%s.%N)
for ((i = 1; i <= POLLS; i++)); do
    kill -ALRM "$agent_pid"
    sent=$SECONDS
    while :; do
        n=$(polls)
        [ -n "$n" ] && [ "$n" -ge "$i" ] && break
        kill -0 "$agent_pid" 2>/dev/null || { echo "agent_memory: agent ended at poll $i" >&2; cat "$work/agent.log" >&2; exit 1; }
        out_of_time && { echo "agent_memory: time limit reached at poll $i (counter ${n:-?})" >&2; exit 1; }
        # A signal that came while the agent was between its check and its
        # wait may go unnoticed until the next one: send again.
        if [ $((SECONDS - sent)) -ge "$RESEND_AFTER" ]; then
            kill -ALRM "$agent_pid"
            sent=$SECONDS
            resent=$((resent + 1))
        fi
    done
    mem_sample "$agent_pid" "$i"
done
t1=$(date +%s.%N)

awk -v a="$t0" -v b="$t1" -v n="$POLLS" 'BEGIN { printf "%d polls in %.1f s (%.2f ms per poll, counter read included)\n", n, b - a, (b - a) * 1000 / n }'
echo "signals sent again after ${RESEND_AFTER} s without progress: $resent"
mem_verdict
