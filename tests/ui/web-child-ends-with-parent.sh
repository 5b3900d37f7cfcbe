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

source "$(dirname "$0")/../support/display.sh"
start_display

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
