#!/bin/bash
# The demo: runs inside private namespaces (./run demo starts it through
# tests/ns/vsxns). The minimal agent starts, registers with the test peer,
# publishes its object (dumped below) and sends a trap that the peer records.
set -u
BIN=${VSX_BIN:?VSX_BIN names the directory of the built programs}
LOG=/tmp/demo
mkdir -p "$LOG"

say() { printf '\n==> %s\n' "$*"; }

cleanup() {
    kill -TERM "${AGENT:-}" "${PEER:-}" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

say "test peer: creates the server family's mailbox queue and answers registrations"
"$BIN/vsxtestpeer" > "$LOG/peer.log" 2>&1 &
PEER=$!
for _ in $(seq 50); do ipcs -q | grep -q 0x && break; sleep 0.1; done
ipcs -q

say "minimal agent: polls every second, sends trap 9001 every 2 polls"
"$BIN/vsxminid" -p 1 -T 2 > "$LOG/agent.log" 2>&1 &
AGENT=$!
sleep 4.5

say "the agent answers a ping through the mailbox tool"
"$BIN/vsxmbox-server" ping "$AGENT"

say "its registry object, dumped"
"$BIN/vsxobjdump" /var/spool/varden/server/registry/mini/status

say "the agent stops (SIGTERM): it cleans up and unregisters"
kill -TERM "$AGENT"; wait "$AGENT"; echo "agent exit status $?"
AGENT=
sleep 0.3

say "what the test peer recorded"
cat "$LOG/peer.log"
say "the agent's log"
cat "$LOG/agent.log"
