#!/usr/bin/env bash
# Runs a Windows program under Wine with scale simulators on COM1, COM2, ...
#   withsims.sh SCALESIM "ARGS OF SIM 1" "ARGS OF SIM 2" ... -- PROGRAM [ARGUMENTS]
# Each simulator serves a pty that Wine's registry maps to its COM port; the
# program finds the simulator's log at the Windows path in QAN_SIMLOGn, and
# writes its commands (qan-scalesim --help) to the pipe in QAN_SIMINn. The
# arguments "stopped" give a simulator that is stopped (SIGSTOP) once it has
# made its pty: a port that takes nothing. Needs WINEPREFIX; leaves the
# prefix's port map as it found it.
set -euo pipefail

scalesim=$1
shift
sims=()
while [ "$1" != "--" ]; do sims+=("$1"); shift; done
shift

work=$(mktemp -d /tmp/qan-withsims.XXXXXX)
pids=()
ports=()
writers=()
cleanup() {
    for port in "${ports[@]}"; do wine reg delete 'HKLM\Software\Wine\Ports' /v "$port" /f >/dev/null 2>&1 || true; done
    wineserver -k 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null || true; done
    for writer in "${writers[@]}"; do exec {writer}>&-; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

n=0
for arguments in "${sims[@]}"; do
    n=$((n + 1))
    stopped=false
    [ "$arguments" = stopped ] && stopped=true arguments="--rate 0"
    # Held open here, so the simulator reads no end of its commands when
    # the program closes the pipe after one.
    mkfifo "$work/sim$n.in"
    exec {writer}<>"$work/sim$n.in"
    writers+=("$writer")
    # shellcheck disable=SC2086
    "$scalesim" --stdin --log "$work/sim$n.log" $arguments < "$work/sim$n.in" > "$work/sim$n.out" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/sim$n.out" ] && break; sleep 0.05; done
    pty=$(head -1 "$work/sim$n.out")
    [ -n "$pty" ] || { echo "simulator $n did not start" >&2; exit 1; }
    if $stopped; then kill -STOP "${pids[-1]}"; fi
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$pty" /f >/dev/null
    # Wine writes the map into its device link only once its services run,
    # which may be after the program opens the port: the link is set here too.
    ln -sfn "$pty" "${WINEPREFIX:-$HOME/.wine}/dosdevices/com$n"
    ports+=("COM$n")
    export "QAN_SIMLOG$n=Z:${work//\//\\}\\sim$n.log"
    export "QAN_SIMIN$n=Z:${work//\//\\}\\sim$n.in"
done
# Wine reads the port map when its server starts.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wine "$@"
