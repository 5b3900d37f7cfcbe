#!/usr/bin/env bash
# The standalone application serves the built client from memory: every file under the path the page
# uses, with its content type, byte for byte as the build made it. The address it prints names
# "localhost", which a tool may look up as either loopback, so the page answers on both.
set -euo pipefail
app=$1
dist=$2
log=$(mktemp)
setsid "$app" >"$log" 2>&1 &
pid=$!
trap 'kill -TERM -$pid 2>/dev/null || true; sleep 1; kill -KILL -$pid 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 200); do
    grep -q "Quelto is running" "$log" && break
    sleep 0.1
done
grep -q "Quelto is running" "$log" || { cat "$log"; echo "no start-up line"; exit 1; }

# get PATH FILE [ORIGIN]: stores the body in FILE and prints the status and the content type.
get() {
    node -e 'const [path, file, origin] = process.argv.slice(1);
        fetch(origin + path).then(async (response) => {
            require("fs").writeFileSync(file, Buffer.from(await response.arrayBuffer()));
            console.log(response.status + " " + (response.headers.get("content-type") ?? ""));
        }, (error) => console.log(error.cause?.code ?? error.message));' "$1" "$2" "${3:-http://127.0.0.1:3456}"
}

failures=0
check() { # PATH FILE CONTENT-TYPE [ORIGIN]
    local body type
    body=$(mktemp)
    type=$(get "$1" "$body" "${4:-}")
    if [ "$type" != "200 $3" ]; then
        echo "${4:-}$1: got '$type', wanted '200 $3'"
        failures=$((failures + 1))
    elif ! cmp -s "$body" "$dist/$2"; then
        echo "$1: the bytes differ from $2"
        failures=$((failures + 1))
    fi
    rm -f "$body"
}
check / index.html text/html
check /assets/index.js assets/index.js application/javascript
check /assets/index.css assets/index.css text/css
check /assets/html2canvas-pro.esm.js assets/html2canvas-pro.esm.js application/javascript
check /quelto-logo.png quelto-logo.png text/plain
check /sine-icon-demo.html sine-icon-demo.html text/html
check /jams/tuesday index.html text/html
check / index.html text/html "http://[::1]:3456"
missing=$(get /missing.js /dev/null)
[ "$missing" = "404 " ] || { echo "/missing.js: got '$missing', wanted 404"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "the standalone serves all six client files"
