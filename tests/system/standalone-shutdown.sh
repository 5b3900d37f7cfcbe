#!/usr/bin/env bash
# The standalone application starts without a display or an audio device, says how it runs in lines of
# its own (the sound libraries' complaints about missing hardware stay out of the terminal), and shuts
# down in order on SIGTERM and on SIGINT.
set -euo pipefail
app=$1
for signal in TERM INT; do
    log=$(mktemp)
    "$app" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        grep -q "Quelto is running" "$log" && break
        sleep 0.1
    done
    grep -q "Quelto is running" "$log" || { cat "$log"; echo "no start-up line"; exit 1; }
    kill -s "$signal" "$pid"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"
        echo "still running 10 s after SIG$signal"
        exit 1
    fi
    wait "$pid" || { echo "exit status $? after SIG$signal"; cat "$log"; exit 1; }
    if grep -Ev '^(Quelto is running|No audio device could be opened)' "$log"; then
        echo "the lines above are not the application's own"
        exit 1
    fi
    rm -f "$log"
done
echo "standalone shut down cleanly on SIGTERM and SIGINT"
