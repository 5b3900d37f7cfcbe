#!/usr/bin/env bash
# The sandbox gives every command a scratch home and hands its exit status back, with a network of its own
# where the system allows one, and where it does not (a container without CAP_SYS_ADMIN, here the same
# process without that capability) says so and still runs the command instead of failing the build.
set -euo pipefail
sandbox=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root to drop a capability"; exit 77; }

probe='printf "%s\n" "$HOME"; [ "$HOME" != "$1" ] && [ -d "$HOME/Documents" ] || exit 9
    ip -brief link 2>/dev/null | cut -d" " -f1 | paste -sd" " -; exit 3'
failures=0
# how the sandbox is started | the links it should see
cases=("plain|lo" "setpriv --bounding-set=-sys_admin --inh-caps=-sys_admin|")
for case in "${cases[@]}"; do
    prefix=${case%%|*}
    [ "$prefix" != plain ] || prefix=
    wanted=${case#*|}
    said=$(mktemp)
    status=0
    out=$($prefix "$sandbox" sh -c "$probe" sh "$HOME" 2>"$said") || status=$?
    links=$(sed -n 2p <<<"$out")
    if [ "$status" -ne 3 ]; then
        echo "${prefix:-plain}: exit status $status, wanted the command's own 3; it said: $(cat "$said")"
        failures=$((failures + 1))
    elif [ -n "$wanted" ] && [ "$links" != "$wanted" ]; then
        echo "${prefix:-plain}: the command saw the links '$links', wanted '$wanted'"
        failures=$((failures + 1))
    elif [ -z "$wanted" ] && ! grep -q "scratch home" "$said"; then
        echo "${prefix:-plain}: no word that the network is the machine's own; it said: $(cat "$said")"
        failures=$((failures + 1))
    fi
    rm -f "$said"
done
[ "$failures" -eq 0 ] || exit 1
echo "the sandbox keeps a scratch home with and without namespaces"
