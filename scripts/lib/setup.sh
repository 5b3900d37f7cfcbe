# Shared by the scripts: installs what a build or a test run needs and this machine lacks.
# shellcheck shell=bash

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export QUELTO_DEPS_DIR=${QUELTO_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quelto}

say() { printf '== %s\n' "$*" >&2; }
fail() { printf 'error: %s\n' "$*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        fail "sudo is missing; run this as root: $*"
    fi
}

is_installed() { [ "$(dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

# install_packages PURPOSE...
install_packages() {
    command -v apt-get >/dev/null || fail "apt-get is missing; the scripts need Debian 12"
    local purpose package missing=()
    for purpose in "$@"; do
        for package in $(sed -n "s/^$purpose://p" "$root/scripts/lib/packages.txt"); do
            is_installed "$package" || missing+=("$package")
        done
    done
    # Any Node.js will do, not only Debian's.
    command -v npm >/dev/null || missing+=(nodejs npm)
    [ ${#missing[@]} -gt 0 ] || return 0

    say "Reading the package lists"
    as_root apt-get update -qq || fail "could not read the package lists"
    say "Installing ${#missing[@]} packages, $(apt_needs "${missing[@]}") with what they need: ${missing[*]}"
    apt_install "${missing[@]}"
}

# The number of packages that installing the given ones brings in.
apt_needs() { apt-get install -s --no-install-recommends "$@" 2>/dev/null | grep -c '^Inst' || true; }

# apt-get install, telling how far it is along; its own output is shown only when it fails. apt's status
# lines come out of a descriptor of its own, opened inside sudo, which closes the caller's.
apt_install() {
    local log
    log=$(mktemp -t quelto-apt.XXXXXX)
    # shellcheck disable=SC2016
    if ! as_root sh -c 'exec 3>&1 1>&2; exec env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
            --no-install-recommends -o APT::Status-Fd=3 "$@"' sh "$@" 2>"$log" | show_apt_progress; then
        tail -n 20 "$log" >&2
        rm -f "$log"
        fail "could not install: $*"
    fi
    rm -f "$log"
    # apt's last status line comes before its final steps, below 100 %.
    say "  installed"
}

# Turns apt's status lines into a line at each fifth of the way through each stage.
show_apt_progress() {
    local line stage last='' step shown=-1
    while IFS= read -r line; do
        [[ $line =~ ^(dl|pm)status:.*:([0-9]+)(\.[0-9]*)?: ]] || continue
        stage=${BASH_REMATCH[1]/dl/downloading}
        stage=${stage/pm/unpacking and setting up}
        [ "$stage" = "$last" ] || shown=-1
        last=$stage
        step=$((BASH_REMATCH[2] / 20 * 20))
        [ "$step" -gt "$shown" ] || continue
        shown=$step
        say "  $stage: $step %"
    done
}

debian_mirror() {
    # shellcheck disable=SC2016
    apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' 'Codename: bookworm' | sort -u | sed -n 1p
}

# apt over Debian 13's source index, with its state in $1 so that the system's stays as it is.
source_apt() {
    local state=$1
    shift
    apt-get -qq -o Dir::Etc::sourcelist="$state/sources.list" -o Dir::Etc::sourceparts=/dev/null \
        -o Dir::State::lists="$state/lists" -o Dir::Cache="$state/cache" -o APT::Sandbox::User="$(id -un)" "$@"
}

open_source_index() {
    local state=$1 mirror
    [ -n "$(debian_mirror)" ] || as_root apt-get update -qq
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || fail "apt knows no Debian 12 mirror to fetch the dependencies from"
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" \
        >"$state/sources.list"
    source_apt "$state" update
}

unpack_debian_source() { dpkg-source -q --no-check -x ./*.dsc tree >/dev/null; }

# The SDK comes as one tarball for each of its modules.
unpack_vst3sdk() {
    local module
    mkdir tree
    tar -xf ./*.orig.tar.* -C tree --strip-components=1
    for module in base cmake pluginterfaces public-sdk; do
        mkdir -p "tree/${module/-/.}"
        tar -xf ./*.orig-"$module".tar.* -C "tree/${module/-/.}" --strip-components=1
    done
}

# fetch_source PACKAGE VERSION APT_OPTION UNPACKER: leaves the sources in $QUELTO_DEPS_DIR/PACKAGE-VERSION.
fetch_source() (
    local package=$1 version=$2 option=$3 unpack=$4
    local target=$QUELTO_DEPS_DIR/$package-$version
    [ ! -d "$target" ] || return 0

    say "Fetching $package $version"
    mkdir -p "$QUELTO_DEPS_DIR"
    work=$(mktemp -d "$QUELTO_DEPS_DIR/fetch.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    open_source_index "$work" || fail "could not read Debian 13's source index"
    source_apt "$work" source --download-only "$option" "$package" >/dev/null ||
        fail "could not download the source package $package"
    compgen -G "${package}_${version}[+.~-]*" >/dev/null ||
        fail "Debian 13 offers another $package than $version: $(echo "$package"_*)"
    "$unpack" || fail "could not unpack $package"
    mv tree "$target"
)

# The versions are named again in cmake/Dependencies.cmake.
fetch_dependencies() {
    fetch_source juce 8.0.6 --only-source unpack_debian_source
    fetch_source civetweb 1.16 --only-source unpack_debian_source
    fetch_source ableton-link 3.1.2 --only-source unpack_debian_source
}

build_validator() {
    local sdk=$QUELTO_DEPS_DIR/vst3sdk-3.7.10 log=$QUELTO_DEPS_DIR/validator.log
    [ ! -x "$QUELTO_DEPS_DIR/bin/validator" ] || return 0
    fetch_source vst3sdk 3.7.10 --tar-only unpack_vst3sdk
    say "Building the VST3 validator"
    {
        cmake -S "$sdk" -B "$sdk/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF \
            -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF &&
            cmake --build "$sdk/build" --target validator --parallel "$(build_jobs)"
    } >"$log" 2>&1 || fail "could not build the VST3 validator; see $log"
    install -D "$sdk/build/bin/Release/validator" "$QUELTO_DEPS_DIR/bin/validator"
}

# One job for each core, but no more than fit in memory at 2 GB each. QUELTO_BUILD_JOBS overrides it.
build_jobs() {
    [ -z "${QUELTO_BUILD_JOBS:-}" ] || { echo "$QUELTO_BUILD_JOBS"; return; }
    awk -v cores="$(nproc)" '/^MemTotal/ { fit = int($2 / 2000000); print (fit < 1 ? 1 : fit < cores ? fit : cores) }' \
        /proc/meminfo
}

set_up_build() {
    install_packages build
    fetch_dependencies
}

set_up_tests() {
    install_packages build test
    check_test_network
    fetch_dependencies
    build_validator
}

# The tests run side by side, each on a loopback network of its own (see scripts/sandbox); without one
# they would take each other's ports and join the machine's Link sessions.
check_test_network() {
    local user=()
    [ "$(id -u)" -eq 0 ] || user=(--map-root-user)
    unshare "${user[@]}" --net true 2>/dev/null ||
        fail "the tests need a network namespace of their own (unshare --net), which this system refuses;" \
            "run them as root, or in a container with CAP_SYS_ADMIN"
}

# build PRESET [TARGET...]
build() {
    local preset=$1
    shift
    say "Configuring ($preset)"
    (cd "$root" && cmake --preset "$preset" --log-level=WARNING >/dev/null) || fail "the build could not be configured"
    say "Building ($preset)"
    (cd "$root" && cmake --build --preset "$preset" --parallel "$(build_jobs)" ${1:+--target "$@"}) ||
        fail "the build failed"
}
