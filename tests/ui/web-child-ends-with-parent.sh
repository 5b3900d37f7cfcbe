#!/usr/bin/env bash
# The standalone application's web view draws in a child process; killing the application outright
# must take that child with it. Usage: web-child-ends-with-parent.sh STANDALONE
set -euo pipefail
app=$1
work=$(mktemp -d)
xvfb=""
parent=""
cleanup() {
    [ -n "$parent" ] && kill -9 "$parent" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Well away from display 0: a program started without DISPLAY falls back to ":0.0", and a display there
# would draw the other tests running beside this one into it, and end them when it goes.
display=$((300 + RANDOM % 200))
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

"$app" >"$work/app.log" 2>&1 &
parent=$!
child=""
for _ in $(seq 300); do
    child=$(pgrep -P "$parent" -f -- --juce-gtkwebkitfork-child || true)
    [ -n "$child" ] && break
    sleep 0.1
done
if [ -z "$child" ]; then
    echo "the web view's child process never started"; cat "$work/app.log"; exit 1
fi

kill -9 "$parent"
wait "$parent" 2>/dev/null || true
parent=""
for _ in $(seq 50); do
    kill -0 "$child" 2>/dev/null || { echo "the web view's child ended with its parent"; exit 0; }
    sleep 0.1
done
echo "the web view's child $child outlived its killed parent"
kill -9 "$child" 2>/dev/null || true
exit 1
