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

source "$(dirname "$0")/../support/display.sh"
start_display
openbox >"$HOME/openbox.log" 2>&1 &
manager=$!
sleep 0.5

QUELTO_STANDALONE=$app "$tests" --gtest_filter='EditorWindow.*'
