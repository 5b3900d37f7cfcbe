#!/usr/bin/env bash
# The editor's window on a display of its own, with a window manager, as a host and the standalone
# application show it: runs the EditorWindow tests of the system test program there.
# Usage: editor-window.sh STANDALONE SYSTEM_TESTS
set -euo pipefail
app=$1
tests=$2
xvfb=""
manager=""
cleanup() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# Well away from display 0, where programs started without DISPLAY would connect.
display=$((500 + RANDOM % 200))
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
openbox >"$HOME/openbox.log" 2>&1 &
manager=$!
sleep 0.5

QUELTO_STANDALONE=$app "$tests" --gtest_filter='EditorWindow.*'
