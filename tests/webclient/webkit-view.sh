#!/usr/bin/env bash
# The client in the web engine of the plug-in's editor window, against the stand-in server.
set -euo pipefail
app_dir=$1
dist=$2
cd "$app_dir"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1300x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
node_modules/.bin/vite-node tools/fake-server.ts -- --dist "$dist" --showcase --riffs 4 >"$HOME/stand-in.log" 2>&1 &
stand_in=$!
trap 'kill $stand_in $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q "fake instrument on" "$HOME/stand-in.log" && break
    sleep 0.1
done
DISPLAY=$display /usr/bin/python3 e2e/webkit_view.py http://127.0.0.1:3456/
