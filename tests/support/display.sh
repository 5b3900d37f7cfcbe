# shellcheck shell=bash
# Sourced by the test scripts that need a display. start_display starts a virtual one of their own, well
# away from display 0 (where programs started without DISPLAY would connect), points DISPLAY at it and
# leaves its process id in $xvfb for the caller's clean-up.
start_display() {
    local display=$((300 + RANDOM % 400))
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    export DISPLAY=":$display"
}
