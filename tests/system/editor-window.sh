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
# The window manager makes the atoms that the window's properties name as it starts: wait until it says it
# is running, since a window made before then is refused its properties (BadAtom) on a loaded machine.
ready="$HOME/openbox.ready"
rm -f "$ready"
openbox --startup "touch '$ready'" >"$HOME/openbox.log" 2>&1 &
manager=$!
for _ in $(seq 200); do [ -e "$ready" ] && break; sleep 0.05; done
[ -e "$ready" ] || { echo "the window manager did not start within 10 s" >&2; exit 1; }

QUELTO_STANDALONE=$app "$tests" --gtest_filter='EditorWindow.*'
