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
