#!/usr/bin/env bash
# The package on a booted systemd: builds (once, then from the cache) a
# Debian 12 root with mmdebstrap from this machine's apt sources, with
# everything the package and the test need fetched before boot; boots a
# fresh copy of it with systemd-nspawn (own network namespace, no network);
# and runs booted_inside.sh there: apt installs the package, lanvox.service runs as
# orvwake with CAP_NET_RAW alone, three desktop users run QZ-Wake under Xvfb
# with a tray against hostapd on a veth pair, and the package is removed and
# purged. Screenshots land in BUILD_DIR/test-artefacts.
#
#   booted_test.sh BUILD_DIR
#
# Root only; skipped outside CI where it cannot run (CI=true: it must run).
# The cached root lives in $ORV_BOOTED_CACHE (default /var/cache/orvwake-test).
set -euo pipefail
build=$(cd "${1:?usage: booted_test.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
started=$SECONDS

say() { echo "booted test: $*"; }
fail() {
    echo "booted test: FAILED: $*" >&2
    exit 1
}
skip() {
    [ "${CI:-}" != true ] || fail "$* (in CI this test must run)"
    echo "booted test: skipped: $*"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "needs root to build a root file system and boot it with systemd-nspawn"
for tool in mmdebstrap systemd-nspawn nsenter cpack tar sha256sum; do
    command -v "$tool" >/dev/null || skip "no $tool here (scripts/ensure-packages installs it)"
done
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list
[ -f "$sources" ] || skip "no apt sources on this machine to build the Debian 12 root from"
for program in QZ-Wake QZwAdvCfg lanvoxd screenshot; do
    [ -x "$build/bin/$program" ] || fail "$build/bin/$program is missing: build the suite first"
done

# ---- The package --------------------------------------------------------------------------
work=$(mktemp -d /var/tmp/orvwake-booted.XXXXXX)
container_pid=
cleanup() {
    if [ -n "$container_pid" ] && kill -0 "$container_pid" 2>/dev/null; then
        kill -TERM "$container_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$container_pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$container_pid" 2>/dev/null || true
        wait "$container_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
(cd "$build" && cpack --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls -t "$build"/package/orvwake_*.deb | head -n 1)
say "$(basename "$deb")"

# ---- The Debian 12 root, cached by what goes into it -----------------------------------------
# What the package depends on, what the test uses, and systemd.
packages=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep .)
packages+=$'\n'"systemd systemd-sysv dbus iproute2 hostapd xvfb xauth trayer xdotool x11-utils procps passwd fonts-dejavu-core"
packages=$(echo "$packages" | tr ' ' '\n' | grep . | LC_ALL=C sort -u | paste -sd, -)
cache=${ORV_BOOTED_CACHE:-/var/cache/orvwake-test}
mkdir -p "$cache"
key=$( (echo "$packages"; cat "$sources") | sha256sum | cut -c1-16)
tarball="$cache/bookworm-$key.tar"
if [ ! -f "$tarball" ]; then
    say "building the Debian 12 root (once; cached as $tarball)"
    rm -rf "$cache"/bookworm-* # an older set of packages, or a build cut short
    # (mmdebstrap tells a tarball by the name's ending .tar)
    mmdebstrap --variant=apt --include="$packages" bookworm "$cache/bookworm-partial.tar" "$sources" \
        >"$work/mmdebstrap.log" 2>&1 || { tail -30 "$work/mmdebstrap.log" >&2; fail "mmdebstrap failed"; }
    mv "$cache/bookworm-partial.tar" "$tarball"
fi
root="$work/root"
mkdir "$root"
tar -C "$root" -xf "$tarball"
cp "$deb" "$root/root/orvwake.deb"
install -m 0755 "$build/bin/screenshot" "$root/usr/local/bin/orv-screenshot"
install -m 0755 "$here/booted_inside.sh" "$root/root/inside.sh"
echo orvbooted >"$root/etc/hostname"
say "root ready after $((SECONDS - started)) s"

# ---- Boot ------------------------------------------------------------------------------------
SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 systemd-nspawn --quiet --register=no --keep-unit \
    --private-network --directory="$root" --boot >"$work/console.log" 2>&1 &
container_pid=$!
leader=
for _ in $(seq 100); do
    leader=$(pgrep -P "$container_pid" | head -n 1 || true)
    [ -n "$leader" ] && break
    kill -0 "$container_pid" 2>/dev/null || { cat "$work/console.log" >&2; fail "systemd-nspawn ended"; }
    sleep 0.2
done
[ -n "$leader" ] || { cat "$work/console.log" >&2; fail "the container's systemd did not start"; }
inside() { nsenter --target "$leader" --all env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
for _ in $(seq 120); do
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    case "$state" in running | degraded) break ;; esac
    sleep 0.5
done
case "$state" in
running | degraded) ;;
*) cat "$work/console.log" >&2; fail "the container did not boot (state: ${state:-none})" ;;
esac
say "booted with systemd ($state) after $((SECONDS - started)) s"
[ "$state" = running ] || inside systemctl --failed --no-pager || true

# ---- The checks ------------------------------------------------------------------------------
status=0
inside /bin/bash /root/inside.sh || status=$?
mkdir -p "$build/test-artefacts"
cp "$root"/root/artefacts/*.png "$build/test-artefacts/" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
    for log in "$root"/root/qz-wake-*.log; do
        [ -f "$log" ] && { echo "--- $(basename "$log")"; tail -20 "$log"; }
    done >&2
    inside journalctl -u lanvox.service --no-pager -n 30 >&2 || true
    fail "the checks inside the container failed"
fi
inside systemctl poweroff >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$container_pid" 2>/dev/null || break; sleep 0.2; done
say "passed in $((SECONDS - started)) s"
