#!/bin/bash
# The demo, run inside private namespaces (./run demo starts it through
# tests/ns/vsxns): nothing it starts or writes is seen outside.
#
# Part 1: the minimal agent registers with the test peer, publishes its
#         object and sends a trap the test peer records.
# Part 2: the whole stack: snmpd as the SNMP master, our AgentX extension,
#         both peer managers and the minimal agent; snmpwalk, snmpget and
#         snmpset answered through snmpd; a trap reaching snmptrapd and e-mail.
# Part 3: the standard equipment agent in place of the minimal agent: its
#         inventory (groups 1 and 2) walked through snmpd, a SET that acts on
#         the simulated NVRAM, and a processor mark raising trap 1001.
# Part 4: the health agent beside it: group 6 walked through snmpd, POST
#         error codes injected into the simulated NVRAM raising trap 6027,
#         and the SET that clears them; a correctable memory error at the
#         threshold raising trap 6029; a critical-log entry naming a
#         processor, which the health agent marks in the shared segment and
#         vsxinventd turns into trap 1001; automatic server recovery and
#         bus utilisation; management information with the UID light set by
#         snmpset; a redundant fan's fault raising trap 6035; power
#         converters and resilient memory, a converter's fault raising trap
#         6043; the thermal state, fans and temperature sensors, a sensor
#         over its threshold raising trap 6041; the power supplies, a
#         supply fault raising trap 6050 with the server id; then,
#         restarted with the firmware event log on, the event log and trap
#         6046 for an accelerator parity entry.
# Part 5: the drive array agent beside vsxdiskgated: xra/misc through snmpd
#         and one pass over the simulated controllers in the request log.
# Part 6: vsxfcprobe: the fibre channel array controllers behind the
#         simulated vdnfc adapter, and the requests they answered.
# Part 7: the SCSI agent beside vsxdiskgated: group 5 walked through snmpd,
#         the disk taken offline and back, condition 4 and then 2 in disk,
#         controller and mib.
# Part 8: the board agent on the bundled remote management board: group 9
#         walked through snmpd, and trap 9008 for an unplugged keyboard cable;
#         its event log and network interface, the log cleared by snmpset,
#         and an SNMP GET the board hands the host, answered by snmpd.
# Part 9: the fibre channel array agent beside vsxdiskgated: groups 16 and 8
#         (the fibre channel storage box) walked through snmpd, and trap 8020
#         for a failed fan of that box.
# Part 10: the drive array agent again: an injected logical drive failure
#         raising trap 3008, and a drive blinking by snmpset, counted down.
# Part 11: the IDE agent: group 14 walked through snmpd, a failed member disk
#         giving trap 14004 and its degraded logical drive trap 14005.
set -u
BIN=${VSX_BIN:?VSX_BIN names the directory of the built programs}
LOG=/tmp/demo
mkdir -p "$LOG" /tmp/snmp /opt/varden/server /opt/varden/storage
export SNMPCONFPATH=/tmp/snmp MIBS=

# The machine: a profile of the simulated server (VSX_SIM names another one).
# It is copied so that its state files lie beside the copy, in this run's /tmp.
ROOT=${VSX_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
PROFILE=${VSX_SIM:-server}
case $PROFILE in */*|*.json) ;; *) PROFILE=$ROOT/sim/profiles/$PROFILE.json ;; esac
mkdir -p /tmp/sim
cp "$PROFILE" /tmp/sim/machine.json || { echo "no machine profile $PROFILE"; exit 1; }
export VSX_SIM=/tmp/sim/machine.json
PIDS=()

say() { printf '\n==> %s\n' "$*"; }
start() {   # start NAME CMD...: runs CMD in the background, output in $LOG/NAME.log
    local name=$1; shift
    "$@" > "$LOG/$name.log" 2>&1 &
    PIDS+=($!)
    eval "PID_${name//-/_}=$!"
}
stop_all() {
    for p in "${PIDS[@]}"; do kill -TERM "$p" 2>/dev/null; done
    wait 2>/dev/null
    PIDS=()
}
trap stop_all EXIT
wait_for() {   # wait_for TRIES CMD...: retries CMD every 0.2 s
    local tries=$1; shift
    for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
    return 1
}
SNMP=(-v2c -On -t 20 -r 0)

say "the simulated server: $PROFILE"
"$BIN/vsxsim" show | head -20

say "its firmware, as the inventory agent's readers see it (vsxfwprobe)"
"$BIN/vsxfwprobe" 2>&1 | grep -v 'simulated platform:'

say "Part 1: the minimal agent and the test peer"
start testpeer "$BIN/vsxtestpeer"
wait_for 50 sh -c 'ipcs -q | grep -q 0x'
start mini "$BIN/vsxminid" -p 1 -T 2
sleep 2.5
echo "ping: $("$BIN/vsxmbox-server" ping "$PID_mini")"
"$BIN/vsxobjdump" /var/spool/varden/server/registry/mini/status
stop_all
echo "--- the test peer recorded:"
cat "$LOG/testpeer.log"

say "Part 2: snmpd, vsxagentx, vsxhostgated, vsxdiskgated and the minimal agent"
cat > /tmp/snmp/snmpd.conf <<'EOF'
rocommunity public 127.0.0.1
rwcommunity private 127.0.0.1
master agentx
agentXSocket /tmp/agentx.sock
agentXTimeout 30
agentXRetries 0
sysName demo-server
trapcommunity public
trapsink 127.0.0.1 public
EOF
cat > /tmp/snmp/snmptrapd.conf <<'EOF'
disableAuthorization yes
EOF
cat > /opt/varden/vsx.conf <<'EOF'
# e-mail for every agent trap
trapemail /bin/mailx -s 'VARDEN trap' root
EOF
start snmptrapd /usr/sbin/snmptrapd -f -Lo -C -c /tmp/snmp/snmptrapd.conf -On 127.0.0.1:162
start snmpd /usr/sbin/snmpd -f -Lo -C -c /tmp/snmp/snmpd.conf -p /tmp/snmpd.pid 127.0.0.1:161
wait_for 100 snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.2.1.1.5.0 || echo "snmpd did not answer"
start vsxagentx "$BIN/vsxagentx" -x /tmp/agentx.sock
start vsxhostgated "$BIN/vsxhostgated"
start vsxdiskgated "$BIN/vsxdiskgated"
sleep 1
start mini "$BIN/vsxminid" -p 2 -M 3 -T 3
wait_for 100 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.1.1.1.0 | grep -q INTEGER"

say "snmpwalk of 1.3.6.1.4.1.30187 through snmpd"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187

say "snmpget of the poll frequency and of two revision objects"
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.1.2.1.4.1.0 1.3.6.1.4.1.30187.3.1.2.0 1.3.6.1.4.1.30187.16.1.2.0

say "snmpset of the poll frequency to 45 (the agent applies it), then snmpget"
snmpset "${SNMP[@]}" -c private 127.0.0.1 1.3.6.1.4.1.30187.1.2.1.4.1.0 i 45
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.1.2.1.4.1.0

say "snmpset of a read-only item is refused"
snmpset "${SNMP[@]}" -c private 127.0.0.1 1.3.6.1.4.1.30187.1.1.1.0 i 9

say "the agent's trap 9001 (every 3 polls) at snmptrapd"
wait_for 100 grep -q 30187 "$LOG/snmptrapd.log"
sleep 0.5
cat "$LOG/snmptrapd.log"

say "and by e-mail (trapemail of /opt/varden/vsx.conf)"
wait_for 50 sh -c 'cat /var/mail/* 2>/dev/null | grep -q Trap-ID'
grep -h -E '^(Subject|Trap-ID|poll)' /var/mail/* 2>/dev/null | head -6

say "and at the simulated remote management board (its trap log)"
wait_for 50 sh -c "'$BIN/vsxsim' log board | grep -q ."
"$BIN/vsxsim" log board | head -4

say "Part 3: the standard equipment agent vsxinventd takes the simulated server's inventory"
kill -TERM "$PID_mini"
wait_for 50 sh -c '! test -e /var/spool/varden/server/registry/stdeq'
mkdir -p /opt/varden/server/etc
cp "$ROOT/sim/files/vdnbssa.txt" /opt/varden/server/etc/vdnbssa.txt
start vsxinventd "$BIN/vsxinventd" -p 2
wait_for 300 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.2.2.4.2.0 | grep -q STRING"
head -3 "$LOG/vsxinventd.log"

say "snmpwalk of group 1 (standard equipment) through snmpd"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.1

say "snmpwalk of group 2 (system information) through snmpd"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.2

say "snmpset of vdnSiFormFactor to 7: bit 0 of the NVRAM variable VXHCIM"
snmpset "${SNMP[@]}" -c private 127.0.0.1 1.3.6.1.4.1.30187.2.2.2.2.0 i 7
grep -o '"VXHCIM": *"[^"]*"' "$VSX_SIM.state/state.json"

say "the health agent's mark on the first processor of the segment: trap 1001 at snmptrapd"
"$BIN/vsxseheshm" show
"$BIN/vsxseheshm" mark "$("$BIN/vsxseheshm" show | awk '/^cpu_slot/ {print $2}')" \
                       "$("$BIN/vsxseheshm" show | awk '/^cpu_socket/ {print $2}')"
wait_for 100 grep -q 'specific.*1001\|1001' "$LOG/snmptrapd.log"
sleep 1
grep -A3 1001 "$LOG/snmptrapd.log" | head -8
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.1.2.2.1.1.6.0 1.3.6.1.4.1.30187.1.1.3.0

say "Part 4: the health agent vsxenvmond, with POST error codes 4 and 186 in the simulated NVRAM"
"$BIN/vsxsim" inject crom.nvram.VXHPMS "04 BA 00 00 00 00 00 00 00"
start vsxenvmond "$BIN/vsxenvmond" -p 5
wait_for 300 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.10.1.0 | grep -q INTEGER"
cat "$LOG/vsxenvmond.log"

say "snmpwalk of group 6 (health) through snmpd"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6

say "trap 6027 (POST errors) at snmptrapd"
wait_for 100 grep -q 6027 "$LOG/snmptrapd.log"
sleep 0.5
grep -A3 6027 "$LOG/snmptrapd.log" | head -6

say "snmpset of vdnHePostMsgEv clears the POST codes: VXHPMS zeroed, the messages gone, condition 2"
snmpset "${SNMP[@]}" -c private 127.0.0.1 1.3.6.1.4.1.30187.6.2.7.3.0 x 00
grep -o '"VXHPMS": *"[^"]*"' "$VSX_SIM.state/state.json"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.7
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.1.3.0

say "a correctable memory error at the threshold (count 5): a \"!\" description, then trap 6029"
"$BIN/vsxsim" inject crom.memory_log.correctable.entries.0 \
    '{"count": 5, "time": "2003-04-17 13", "syndrome": "0x0300", "ddr": "0x0040"}'
wait_for 150 grep -q 6029 "$LOG/snmptrapd.log"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.3
grep -A2 6029 "$LOG/snmptrapd.log" | head -4

say "a critical-log entry (type 37) naming the first processor of the shared segment"
slot=$("$BIN/vsxseheshm" show | awk '/^cpu_slot/ {print $2}')
socket=$("$BIN/vsxseheshm" show | awk '/^cpu_socket/ {print $2}')
before=$(grep -c 'Trap (1001)' "$LOG/snmptrapd.log")
"$BIN/vsxsim" inject crom.memory_log.critical.entries.0 \
    "{\"type\": 37, \"info\": \"$(printf '%02X %02X' "$slot" "$socket") 00 00\"}"
wait_for 150 sh -c "[ \$(grep -c 'Trap (1001)' '$LOG/snmptrapd.log') -gt $before ]"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.2
echo "--- vsxinventd's trap 1001 at snmptrapd, and the processor's status (3) and the health condition"
grep -A1 'Trap (1001)' "$LOG/snmptrapd.log" | tail -2
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.1.2.2.1.1.6.0 1.3.6.1.4.1.30187.6.1.3.0

say "automatic server recovery (health/asr)"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.5

say "bus utilisation: health/sysutil (EISA) and health/sysutilpci.N, one per PCI bus of the segment"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.8

say "management information (health/mgmt_info): a display, the UID light off (4); snmpset of vdnHeMgmtUID to 3 turns it on"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.12
snmpset "${SNMP[@]}" -c private 127.0.0.1 1.3.6.1.4.1.30187.6.2.12.3.0 i 3
echo "--- the light in the simulated server's state, and the set request it took"
grep -A2 '"uid": {' "$VSX_SIM.state/state.json"
grep 'cdt: uid:' "$VSX_SIM.state/requests.log" | tail -1
say "redundant fans (health/redundantfan.1.N); a fault on fan 2: trap 6035 at snmptrapd (and 6037 when its group needs both)"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.6.7.1.9
"$BIN/vsxsim" inject fans.list.1.fault true
wait_for 150 grep -q 'Trap (6035)' "$LOG/snmptrapd.log"
sleep 0.5
grep -A1 'Trap (6035)\|Trap (6037)' "$LOG/snmptrapd.log" | head -5
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.6.7.1.9.1.2
"$BIN/vsxsim" inject fans.list.1.fault false
say "power converters (health/power_conv_status, health/power_conv.0.N) and resilient memory (health/res_mem)"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.13
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.14

say "the second converter degrades (power_converters.list.1.fault true): trap 6043 at snmptrapd"
"$BIN/vsxsim" inject power_converters.list.1.fault true
wait_for 150 grep -q 'Trap (6043)' "$LOG/snmptrapd.log"
grep -A1 'Trap (6043)' "$LOG/snmptrapd.log" | head -2
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.13.3.1.8.0.2
"$BIN/vsxsim" inject power_converters.list.1.fault false

say "the thermal state, the fans (health/fan.N) and the temperature sensors (health/temperature.1.N)"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.6

say "the first sensor (a caution threshold) injected over it: trap 6041 and the thermal state's 6018 at snmptrapd"
"$BIN/vsxsim" inject sensors.list.0.celsius 90
wait_for 150 grep -q 'Trap (6041)' "$LOG/snmptrapd.log"
wait_for 50 grep -q 'Trap (6018)' "$LOG/snmptrapd.log"
grep -A1 'Trap (6041)' "$LOG/snmptrapd.log" | head -2
grep -A1 'Trap (6018)' "$LOG/snmptrapd.log" | head -2
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.6.8.1.4.1.1 1.3.6.1.4.1.30187.6.2.6.8.1.6.1.1 \
    1.3.6.1.4.1.30187.6.2.6.3.0
"$BIN/vsxsim" inject sensors.list.0.celsius 38

say "power supplies: health/ftps and health/ps.0.N; a fault on bay 1 (no redundancy): trap 6050 with the server id"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.9
before=$(grep -c 'Trap (6050)' "$LOG/snmptrapd.log")
"$BIN/vsxsim" inject power_supplies.bays.0.flags '{"valid": 1, "fault": 1, "redundant": 0}'
wait_for 150 sh -c "[ \$(grep -c 'Trap (6050)' '$LOG/snmptrapd.log') -gt $before ]"
grep -A1 'Trap (6050)' "$LOG/snmptrapd.log" | tail -2
echo "--- bay 1's condition, the summary's condition; then the fault cleared"
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.9.3.1.4.0.1 1.3.6.1.4.1.30187.6.2.9.1.0
"$BIN/vsxsim" inject power_supplies.bays.0.flags '{"valid": 1, "fault": 0, "redundant": 1}'

say "vsxenvmond restarted with the firmware event log switched on (event_log.present 1)"
kill -TERM "$PID_vsxenvmond"
wait_for 100 sh -c '! test -e /var/spool/varden/server/registry/health'
"$BIN/vsxsim" inject event_log.present 1
start vsxenvmond "$BIN/vsxenvmond" -p 2
wait_for 300 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.11.3.1.1.1 | grep -q INTEGER"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.11

say "an accelerator parity entry (class 4, code 1, severity 9) in the event log: trap 6046 at snmptrapd"
"$BIN/vsxsim" inject event_log.entries.2 '{"number": 3, "severity": 9, "class": 4, "code": 1,
    "initial": "2004-01-02 03:04", "updated": "2004-01-02 03:04", "count": 1, "data": "01"}'
wait_for 150 grep -q 'Trap (6046)' "$LOG/snmptrapd.log"
grep -A1 'Trap (6046)' "$LOG/snmptrapd.log" | head -2
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.6.2.11.3.1.8.3 1.3.6.1.4.1.30187.6.2.11.2.0

say "Part 5: the drive array agent vsxarrayd beside vsxdiskgated, on the simulated controllers"
start vsxarrayd "$BIN/vsxarrayd" -p 3600
wait_for 150 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.3.1.2.0 | grep -q 'INTEGER: 18'"
cat "$LOG/vsxarrayd.log"

say "snmpget of xra/misc: revision 1.18 and the condition"
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.3.1.1.0 1.3.6.1.4.1.30187.3.1.2.0 \
    1.3.6.1.4.1.30187.3.1.3.0

say "one pass (the second, the first full one) in the simulated drivers' request log"
before=$("$BIN/vsxsim" log requests | grep -c '] array ' || true)
kill -ALRM "$PID_vsxarrayd"
wait_for 100 sh -c "test \$(\"$BIN/vsxsim\" log requests | grep -c '] array ') -gt $before"
sleep 1
"$BIN/vsxsim" log requests | grep '] array ' | tail -n +$((before + 1)) | sed 's/.*] array /  /' |
    grep -v -E '(SENSE_LDRIVE_STAT|SENSE_CONFIG|ID_LDRIVE) unit ([2-9]|[12][0-9]|3[01]) '
echo "  (logical drives 2 to 31 of each controller left out above)"

say "two more passes: the controller, accelerator, drive and storage box objects are written"
for n in 1 2; do
    kill -ALRM "$PID_vsxarrayd"
    wait_for 100 sh -c "ls /var/spool/varden/storage/registry/stsys 2>/dev/null | grep -q '^ss\.'"
    sleep 1
done
say "snmpwalk of group 3 (the controllers, accelerators and performance; drives and thresholds counted)"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.3.2.2
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.3.2.7
echo "  physical drive values: $(snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.3.2.5 | wc -l)," \
    "threshold values: $(snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.3.2.6 | wc -l)"
say "snmpwalk of group 8: the storage boxes"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.8

say "a fan of the first controller's storage box fails: trap 8008 at snmptrapd on the next pass"
"$BIN/vsxsim" inject array.controllers.0.boxes.0.fan failed
kill -ALRM "$PID_vsxarrayd"
wait_for 150 grep -q 'Trap (8008)' "$LOG/snmptrapd.log"
grep -A1 'Trap (8008)' "$LOG/snmptrapd.log" | head -2

say "Part 6: vsxfcprobe, the fibre channel array controllers behind the simulated vdnfc adapter"
"$BIN/vsxfcprobe" 2>&1
say "the vdnfc requests of that run, counted by node and command"
"$BIN/vsxsim" log requests | grep '] vdnfc /dev/sd' | sed 's/.*] vdnfc //; s/ unit.*//; s/ bus.*//' | sort | uniq -c

say "Part 7: the SCSI agent vsxscsimond beside vsxdiskgated: group 5 through snmpd"
start vsxscsimond "$BIN/vsxscsimond" -p 2
wait_for 300 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.5.1.2.0 | grep -q 'Counter32: 19'"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.5 | grep -E '30187\.5\.(1\.|2\.2\.1\.1\.(3|6|11|12)\.|2\.4\.1\.1\.(4|7|9|26)\.|4\.1\.1\.1\.(5|6|15)\.)'

SCSI_OIDS=(1.3.6.1.4.1.30187.5.2.4.1.1.26.7.1.0 1.3.6.1.4.1.30187.5.2.2.1.1.12.7.1 1.3.6.1.4.1.30187.5.1.3.0)
say "the disk on sda taken offline (vsxsim inject scsi.offline.sda 1): condition 4 in disk, controller and mib"
"$BIN/vsxsim" inject scsi.offline.sda 1
wait_for 100 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.5.1.3.0 | grep -q 'Counter32: 4'"
snmpget "${SNMP[@]}" -c public 127.0.0.1 "${SCSI_OIDS[@]}"
say "back online: 2 again (the agent sends no traps)"
"$BIN/vsxsim" inject scsi.offline.sda 0
wait_for 100 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.5.1.3.0 | grep -q 'Counter32: 2'"
snmpget "${SNMP[@]}" -c public 127.0.0.1 "${SCSI_OIDS[@]}"
grep 'status change' "$LOG/vsxscsimond.log"

say "Part 8: the board agent vsxremoted on the bundled remote management board"
start vsxremoted "$BIN/vsxremoted" -p 1
wait_for 300 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.9.2.2.17.0 | grep -q Counter32"
cat "$LOG/vsxremoted.log"

say "snmpwalk of group 9 (remote management board) through snmpd"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.9

say "vsxsim inject board.flags 0x81 unplugs the board's keyboard cable: trap 9008 at snmptrapd"
"$BIN/vsxsim" inject board.flags 0x81
wait_for 100 grep -q 'Trap (9008)' "$LOG/snmptrapd.log"
grep -A1 'Trap (9008)' "$LOG/snmptrapd.log" | head -2
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.9.2.2.19.0

say "the board's event log (9.2.3) and network interface (9.2.5)"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.9.2.3
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.9.2.5
say "snmpset vdnRb2EventTotalEntries 0 clears the board's log"
snmpset "${SNMP[@]}" -c private 127.0.0.1 1.3.6.1.4.1.30187.9.2.3.1.0 i 0
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.9.2.3

say "an SNMP GET of sysName.0 that the board hands the host (vsxsim board-packet), relayed to snmpd on 127.0.0.1:161"
"$BIN/vsxsim" board-packet -s 1 302602010004067075626C6963A019020101020100020100300E300C06082B060102010105000500 >/dev/null
wait_for 100 sh -c "'$BIN/vsxsim' log board | grep -q snmp-answer"
"$BIN/vsxsim" log board | grep snmp-answer

say "Part 9: the fibre channel array agent vsxfibred beside vsxdiskgated, on the simulated vdnfc adapter"
start vsxfibred "$BIN/vsxfibred" -p 3600
wait_for 300 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.16.1.2.0 | grep -q 'Counter32: 9'"
cat "$LOG/vsxfibred.log"
say "snmpwalk of group 16: fca/misc, the host adapter, the array controllers and accelerators, the logical drives"
for t in 16.1 16.2.7 16.2.2 16.2.3; do snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.$t; done
for t in "4 spare" "5 physical drive" "6 threshold"; do
    echo "  ${t#* } values: $(snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.16.2.${t%% *} | wc -l)"
done
say "snmpwalk of group 8.2.2: the fibre channel storage box (chassis, io slots, power supplies, fan, temperatures, backplanes)"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.8.2.2

say "the fibre channel storage box's fan fails (vsxsim inject fibre.boxes.0.fan.flags 0xC8): trap 8020 at snmptrapd"
"$BIN/vsxsim" inject fibre.boxes.0.fan.flags 0xC8
kill -ALRM "$PID_vsxfibred"
wait_for 150 grep -q 'Trap (8020)' "$LOG/snmptrapd.log"
grep -A1 'Trap (8020)' "$LOG/snmptrapd.log" | head -2
ls /var/spool/varden/storage/registry/fca | grep '^trap'
say "Part 10: vsxarrayd's logical drives: the first controller's logical drive fails (injected): trap 3008"
"$BIN/vsxsim" inject array.controllers.0.logical_drives.0.status failed
kill -ALRM "$PID_vsxarrayd"
wait_for 150 grep -q 'Trap (3008)' "$LOG/snmptrapd.log"
grep -A1 'Trap (3008)' "$LOG/snmptrapd.log" | head -2
echo "  logical drive status, condition and controller condition:"
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.3.2.3.1.1.4.1.1 1.3.6.1.4.1.30187.3.2.3.1.1.11.1.1 \
    1.3.6.1.4.1.30187.3.2.2.1.1.6.1

say "drive 0 of that controller blinks for 600 s by snmpset of vdnDaPhyDrvBlinkTime; the simulated controller's blink state"
snmpset "${SNMP[@]}" -c private 127.0.0.1 1.3.6.1.4.1.30187.3.2.5.1.1.56.1.0 u 600
"$BIN/vsxsim" show | grep -A5 '"blink"'
say "a pass on every tick now, each counting the time left down by 150 s"
for left in 450 300 150 0; do
    kill -ALRM "$PID_vsxarrayd"
    wait_for 100 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.3.2.5.1.1.56.1.0 | grep -q 'Counter32: $left\$'"
    snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.3.2.5.1.1.56.1.0
done

say "Part 11: the IDE agent vsxidemond: the integrated RAID controller, its disks, logical drives and the CD, group 14 through snmpd"
start vsxidemond "$BIN/vsxidemond" -p 2
wait_for 300 sh -c "snmpget ${SNMP[*]} -c public 127.0.0.1 1.3.6.1.4.1.30187.14.2.6.1.1.3.1.1 | grep -q Counter32"
snmpwalk "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.14 | grep -E '30187\.14\.(1\.|2\.3\.1\.1\.[345]\.|2\.4\.1\.1\.(3|5|6|9|13|14)\.|2\.5\.1\.1\.3\.|2\.6\.1\.1\.[345]\.)'

say "vsxsim inject mr0.member.0.1.state 2 fails hdc, the RAID 1 drive's second member: trap 14004"
"$BIN/vsxsim" inject mr0.member.0.1.state 2
wait_for 100 grep -q 'Trap (14004)' "$LOG/snmptrapd.log"
grep -A1 'Trap (14004)' "$LOG/snmptrapd.log" | head -2
say "vsxsim inject mr0.ld.0.status 2 degrades the RAID 1 drive: trap 14005 from the record ide/trap14005.0"
"$BIN/vsxsim" inject mr0.ld.0.status 2
wait_for 100 grep -q 'Trap (14005)' "$LOG/snmptrapd.log"
grep -A1 'Trap (14005)' "$LOG/snmptrapd.log" | head -2
snmpget "${SNMP[@]}" -c public 127.0.0.1 1.3.6.1.4.1.30187.14.2.4.1.1.6.1.3 1.3.6.1.4.1.30187.14.2.6.1.1.5.1.1

say "the peer managers' logs"
cat "$LOG/vsxhostgated.log" "$LOG/vsxdiskgated.log"
stop_all
