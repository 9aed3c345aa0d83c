#!/usr/bin/env bash
# The Debian package on this machine, end to end: packs what the build made
# with CPack, checks it with lintian, installs it with apt, runs the installed
# programs against /var/lib/orvwake, verifies the systemd unit and the desktop
# entries, lets a member of the group orvwake save a profile and refuses a
# user outside it, refuses a link a member planted where the configure step
# fixes a mode, then removes and purges it and compares the machine with how
# it was before (files below /etc, /usr, /opt and /var/lib, their modes and
# owners, and the users and groups). Last it upgrades a machine of the
# single-hive release (every value, WEP keys and profiles among them, in one
# hive every user reads) and purges again.
#
#   package_test.sh BUILD_DIR
#
# Needs root (it installs a package and makes two users); skipped otherwise,
# except in CI (CI=true), where it must run. It packs what the build made
# (./test builds everything before CTest runs it).
set -euo pipefail

build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
member=orvpkg-member
outsider=orvpkg-other
adapter_key='HKLM\SYSTEM\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002BE10318}\0000'

say() { echo "package test: $*"; }
fail() {
    echo "package test: FAILED: $*" >&2
    exit 1
}
skip() {
    if [ "${CI:-}" = true ]; then
        fail "$* (in CI this test must run)"
    fi
    echo "package test: skipped: $*"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "needs root to install the package with apt and to make test users"
for tool in apt-get dpkg dpkg-deb dpkg-shlibdeps cpack lintian desktop-file-validate systemd-analyze \
    setpriv useradd userdel usermod sha256sum objdump dpkg-reconfigure sqlite3; do
    command -v "$tool" >/dev/null || skip "no $tool here (scripts/ensure-packages installs it)"
done
if dpkg-query -W -f='${db:Status-Status}' orvwake 2>/dev/null | grep -qx installed; then
    [ "${CI:-}" = true ] || skip "orvwake is installed on this machine; the test would purge it"
    say "an earlier run left orvwake installed: purging it first"
    apt-get purge -y -q orvwake >/dev/null
fi

work=$(mktemp -d /tmp/orvwake-package-test.XXXXXX)
chmod 0755 "$work" # apt reads the package as its own unprivileged user
# Root's file that a member points a link at: /etc, where no member writes.
target=/etc/orvwake-package-test-target.$$
swapper=
planted=

cleanup() {
    if [ -n "$swapper" ]; then # the member's swapping loop ends before its user goes
        touch "$work/stop"
        wait "$swapper" || true
    fi
    rm -f "$target"
    if [ -n "$planted" ] && ! dpkg-query -W -f='${db:Status-Status}' orvwake 2>/dev/null | grep -qx installed; then
        rm -rf /var/lib/orvwake # the single-hive layout this test planted
        if getent group orvwake >/dev/null; then groupdel orvwake || true; fi
    fi
    if dpkg-query -W -f='${db:Status-Status}' orvwake 2>/dev/null | grep -qvx not-installed; then
        apt-get purge -y -q orvwake >/dev/null 2>&1 || dpkg --purge orvwake >/dev/null 2>&1 || true
    fi
    for user in "$member" "$outsider"; do
        if getent passwd "$user" >/dev/null; then userdel "$user" >/dev/null 2>&1 || true; fi
        if getent group "$user" >/dev/null; then groupdel "$user" >/dev/null 2>&1 || true; fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
# A run stopped half-way may have left its users.
for user in "$member" "$outsider"; do
    if getent passwd "$user" >/dev/null; then userdel "$user"; fi
    if getent group "$user" >/dev/null; then groupdel "$user"; fi
done

# ---- Build the package ------------------------------------------------------------------
for program in QZ-Wake QZwAdvCfg orvreg orvdev orvcpl lanvoxd OrwXPCfg.cpl libOrvLib.so.1; do
    [ -e "$build/bin/$program" ] || fail "$build/bin/$program is missing: build the suite first"
done
say "building the package"
rm -f "$build"/package/orvwake_*.deb
(cd "$build" && cpack --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$build"/package/orvwake_*.deb | head -n 1)
[ -f "$deb" ] || fail "no .deb in $build/package"
cp "$deb" "$work/"
deb="$work/$(basename "$deb")"
say "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb --field "$deb" Package Version Depends Installed-Size
dpkg-deb --contents "$deb" | awk '{print $1, $2, $6, $7, $8}'

say "lintian"
set +e
lintian --fail-on error,warning --tag-display-limit 0 -I "$deb" >"$work/lintian.log" 2>&1
status=$?
set -e
grep -v 'with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
! grep -q 'hardening-' "$work/lintian.log" || fail "lintian finds a binary built without hardening"
dpkg-deb --field "$deb" Depends | grep -qw qt6-qpa-plugins ||
    fail "the package does not depend on Qt's platform plugins"
dpkg-deb --field "$deb" Depends | grep -qw fonts-dejavu-extra ||
    fail "the package does not depend on the face its dialogs are laid out in"

# ---- The machine before -----------------------------------------------------------------
useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$member"
useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$outsider"

snapshot() {
    find /etc /usr /opt /var/lib -xdev \
        \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf \) -prune -o \
        -printf '%p %M %u %g\n' 2>/dev/null | LC_ALL=C sort
    echo "--- users"
    getent passwd | LC_ALL=C sort
    echo "--- groups"
    getent group | LC_ALL=C sort
}
snapshot >"$work/before"

# ---- Install ------------------------------------------------------------------------------
say "installing with apt-get, asking for an adapter on lo"
ORVWAKE_ADAPTER_INTERFACE=lo DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "apt-get install failed"; }

expect_mode() { # PATH MODE OWNER GROUP
    local got
    got=$(stat -c '%a %U %G' "$1") || fail "$1 is missing"
    [ "$got" = "$2 $3 $4" ] || fail "$1 is $got, not $2 $3 $4"
}
expect_in() { # TEXT FILE WHAT
    grep -qF -- "$1" "$2" || { cat "$2" >&2; fail "$3"; }
}

for program in QZ-Wake QZwAdvCfg orvreg orvdev orvcpl; do
    [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is not installed"
done
[ -x /usr/libexec/orvwake/lanvoxd ] || fail "lanvoxd is not in /usr/libexec/orvwake"
library_dir=$(dirname "$(dpkg -L orvwake | grep '/orvwake/OrwXPCfg.cpl$')")
say "the suite's library folder is $library_dir"
objdump -p "$library_dir/libOrvLib.so.1" | grep -q 'SONAME *libOrvLib.so.1$' ||
    fail "libOrvLib.so.1 has no SONAME libOrvLib.so.1"
for binary in /usr/bin/QZ-Wake /usr/bin/QZwAdvCfg /usr/bin/orvcpl "$library_dir/OrwXPCfg.cpl"; do
    if ldd "$binary" | grep -q 'not found'; then
        ldd "$binary" >&2
        fail "$binary misses a library"
    fi
done

expect_mode /var/lib/orvwake 755 root root
expect_mode /var/lib/orvwake/registry 755 root root
expect_mode /var/lib/orvwake/registry/HKEY_LOCAL_MACHINE.db 644 root root
expect_mode /var/lib/orvwake/registry/members 2770 root orvwake
expect_mode /var/lib/orvwake/registry/members/HKEY_LOCAL_MACHINE.db 660 root orvwake
expect_mode /var/lib/orvwake/lanvox 750 orvwake orvwake
expect_mode /var/lib/orvwake/certs 755 root root
getent passwd orvwake >/dev/null || fail "no account orvwake"

# The installed programs, without ORV_ROOT, from anywhere: the system-wide root.
run_as() { # USER COMMAND...
    local user=$1 home="$work/home-$1"
    shift
    mkdir -p "$home"
    chown "$user:" "$home"
    (cd "$home" && setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@")
}
(cd / && env -u ORV_ROOT -u ORV_USER_STATE HOME="$work" /usr/bin/orvreg query 'HKLM\Software\OrvWake') \
    >"$work/settings.txt" 2>&1 || { cat "$work/settings.txt" >&2; fail "orvreg query failed"; }
expect_in /usr/bin/QZwAdvCfg "$work/settings.txt" "postinst did not make the suite's settings"
(cd / && env -u ORV_ROOT HOME="$work" /usr/bin/orvreg query \
    'HKLM\SYSTEM\CurrentControlSet\Services\Lanvox' /v ImagePath) >"$work/service.txt" 2>&1 ||
    { cat "$work/service.txt" >&2; fail "the service Lanvox is not registered"; }
expect_in /usr/libexec/orvwake/lanvoxd "$work/service.txt" "Lanvox does not run the installed lanvoxd"
run_as "$outsider" /usr/bin/orvdev list >"$work/devices.txt" 2>&1 ||
    { cat "$work/devices.txt" >&2; fail "orvdev list failed for a user outside the group"; }
expect_in $'orventa0\t' "$work/devices.txt" "postinst did not register the adapter asked for"
run_as "$outsider" env QT_QPA_PLATFORM=offscreen /usr/bin/orvcpl --list \
    >"$work/applets.txt" 2>&1 || { cat "$work/applets.txt" >&2; fail "orvcpl --list failed"; }
expect_in "QZKT408  Utility" "$work/applets.txt" "orvcpl does not find the installed applet"
say "the programs in /usr/bin use /var/lib/orvwake and find the applet in $library_dir"

# The unit: accepted by systemd-analyze, enabled; started only where systemd runs.
unit=$(dpkg -L orvwake | grep '/lanvox.service$')
systemd-analyze verify "$unit" >"$work/verify.txt" 2>&1 || true
if grep -q lanvox "$work/verify.txt"; then
    cat "$work/verify.txt" >&2
    fail "systemd-analyze verify finds fault with $unit"
fi
expect_in "ExecStart=/usr/libexec/orvwake/lanvoxd" "$unit" "the unit does not run the installed lanvoxd"
[ -L /etc/systemd/system/multi-user.target.wants/lanvox.service ] ||
    fail "lanvox.service is not enabled"
if [ -d /run/systemd/system ]; then
    systemctl is-active --quiet lanvox.service || fail "systemd runs, but lanvox.service is not active"
    say "systemd runs here: lanvox.service is enabled and active"
else
    say "systemd is not PID 1 here ($(ps -o comm= -p 1)): lanvox.service is verified and enabled, not started"
fi
# The boot-time entries agree with what postinst made.
if command -v systemd-tmpfiles >/dev/null; then
    systemd-tmpfiles --create /usr/lib/tmpfiles.d/orvwake.conf
    expect_mode /var/lib/orvwake 755 root root
    expect_mode /var/lib/orvwake/registry/HKEY_LOCAL_MACHINE.db 644 root root
    expect_mode /var/lib/orvwake/registry/members/HKEY_LOCAL_MACHINE.db 660 root orvwake
fi

desktop-file-validate /etc/xdg/autostart/qz-wake.desktop /usr/share/applications/orvcpl.desktop \
    /usr/share/applications/qzwadvcfg.desktop || fail "a desktop entry does not validate"
for page in man1/orvreg.1.gz man1/orvdev.1.gz man1/orvcpl.1.gz man8/lanvoxd.8.gz; do
    [ -f "/usr/share/man/$page" ] || fail "no man page $page"
done

# ---- Who may save a profile ---------------------------------------------------------------
usermod -a -G orvwake "$member"
# A 117-byte Profile%d record as hex digits: "Office" and zeros.
profile=4f6666696365$(printf '%0222d' 0)
hive=/var/lib/orvwake/registry/members/HKEY_LOCAL_MACHINE.db

run_as "$member" /usr/bin/orvreg add "$adapter_key" /v Profile1 /t REG_BINARY /d "$profile" /f \
    >"$work/member.txt" 2>&1 || { cat "$work/member.txt" >&2; fail "a member of orvwake cannot save a profile"; }
(env HOME="$work" /usr/bin/orvreg query "$adapter_key" /v Profile1) >"$work/saved.txt" 2>&1 ||
    { cat "$work/saved.txt" >&2; fail "the member's profile is not in the registry"; }
expect_mode "$hive" 660 root orvwake
say "a member of orvwake saved Profile1"

# What root or other users' programs run, load or trust is root's alone.
for change in "Software\\OrvWake /v OrvWCfg /d /tmp/evil" "Software\\OrvWake /v AdvCfgPath /d /tmp/evil" \
    "Software\\OrvWake /v EapConfigFile /d /tmp/evil.conf" \
    "SYSTEM\\CurrentControlSet\\Services\\Lanvox /v ImagePath /d /tmp/evil"; do
    set +e
    # shellcheck disable=SC2086 # the words of one change
    run_as "$member" /usr/bin/orvreg add HKLM\\$change /f >"$work/attack.txt" 2>&1
    status=$?
    set -e
    [ "$status" -ne 0 ] || fail "a member of orvwake changed $change"
    grep -qi "access is denied" "$work/attack.txt" || { cat "$work/attack.txt" >&2; fail "no access is denied for $change"; }
done
set +e
run_as "$member" /usr/bin/orvdev install orventa9 lo >"$work/attack.txt" 2>&1
status=$?
set -e
[ "$status" -ne 0 ] || fail "a member of orvwake registered an adapter on another interface"
say "a member of orvwake changes no image path, command, trust file or interface binding"

if [ -x "$build/bin/profile_save_child" ]; then
    # The utility's own profile store, on the installed root.
    run_as "$member" env ORV_ROOT=/var/lib/orvwake "$build/bin/profile_save_child" save Member 2 \
        >"$work/store.txt" 2>&1 || { cat "$work/store.txt" >&2; fail "the profile store refused a member"; }
fi

sha256sum "$hive" >"$work/hive.sum"
env HOME="$work" /usr/bin/orvreg export 'HKLM\SYSTEM' "$work/before-outsider.reg" >/dev/null
set +e
run_as "$outsider" /usr/bin/orvreg add "$adapter_key" /v Profile2 /t REG_BINARY /d "$profile" /f \
    >"$work/outsider.txt" 2>&1
status=$?
set -e
cat "$work/outsider.txt"
[ "$status" -ne 0 ] || fail "a user outside orvwake saved a profile"
grep -qi "access is denied" "$work/outsider.txt" || fail "the refusal does not say access is denied"
if [ -x "$build/bin/profile_save_child" ]; then
    set +e
    run_as "$outsider" env ORV_ROOT=/var/lib/orvwake "$build/bin/profile_save_child" save Outsider 2 \
        >"$work/store-outsider.txt" 2>&1
    status=$?
    set -e
    cat "$work/store-outsider.txt"
    [ "$status" -eq 2 ] || fail "the profile store did not refuse a user outside orvwake (exit $status)"
fi
sha256sum --quiet -c "$work/hive.sum" || fail "the refused user changed the hive"
env HOME="$work" /usr/bin/orvreg export 'HKLM\SYSTEM' "$work/after-outsider.reg" >/dev/null
cmp -s "$work/before-outsider.reg" "$work/after-outsider.reg" || fail "the registry changed"
set +e
run_as "$outsider" /usr/bin/orvreg query "$adapter_key" /v Profile1 >"$work/read.txt" 2>&1
status=$?
set -e
[ "$status" -ne 0 ] || fail "a user outside orvwake reads the profiles and their WEP keys"
grep -qi "access is denied" "$work/read.txt" || { cat "$work/read.txt" >&2; fail "no access is denied for the profile"; }
run_as "$outsider" /usr/bin/orvreg query 'HKLM\Software\OrvWake' /v OrvWCfg >/dev/null ||
    fail "a user outside orvwake cannot read the suite's settings"
say "a user outside orvwake is refused (access is denied) and nothing changed; it reads the settings, no profile"

# ---- A member's link where the configure step fixes a mode ------------------------------
# The member store's folder is the group's: a member replaces the store by a
# link to root's file in /etc. Configuring again must neither follow it (the
# file keeps its owner, mode and content) nor go on as if nothing were wrong:
# it fails, naming the link, and leaves the folder as it was. The
# administrator removes the link and configures again.
members_dir=/var/lib/orvwake/registry/members
printf 'root file\n' >"$target"
chmod 0600 "$target"
target_state() { stat -c '%a %U %G %h' "$target"; sha256sum <"$target"; }
target_before=$(target_state)
run_as "$member" sh -c "mv $hive $members_dir/kept.db && ln -s $target $hive" ||
    fail "the member could not plant a link in $members_dir"
set +e
dpkg-reconfigure -f noninteractive orvwake >"$work/reconfigure.txt" 2>&1
status=$?
set -e
cat "$work/reconfigure.txt"
[ "$status" -ne 0 ] || fail "configuring with a planted link succeeded"
expect_in "refusing $hive: it is a symbolic link to $target" "$work/reconfigure.txt" \
    "the configure step does not name the planted link"
[ "$(target_state)" = "$target_before" ] || fail "the configure step changed $target through the link"
expect_mode "$members_dir" 2770 root orvwake
if command -v systemd-tmpfiles >/dev/null; then # the same entries at boot
    systemd-tmpfiles --create /usr/lib/tmpfiles.d/orvwake.conf >"$work/tmpfiles.txt" 2>&1 || true
    [ "$(target_state)" = "$target_before" ] || fail "systemd-tmpfiles changed $target through the link"
fi
say "a member's link at $hive is refused by name; $target is as it was"

# The same while the member swaps the store and the link as fast as it can:
# between a check and a chmod the name must not change.
run_as "$member" sh -c "rm $hive && cp $members_dir/kept.db $members_dir/copy.db" ||
    fail "the member could not remove its link"
run_as "$member" sh -c "cd $members_dir && while [ -d $work ] && [ ! -e $work/stop ]; do
    cp copy.db new.db 2>/dev/null && mv -fT new.db HKEY_LOCAL_MACHINE.db 2>/dev/null
    ln -sf $target new.lnk 2>/dev/null && mv -fT new.lnk HKEY_LOCAL_MACHINE.db 2>/dev/null
done" &
swapper=$!
for round in 1 2 3 4 5; do
    dpkg-reconfigure -f noninteractive orvwake >"$work/race-$round.txt" 2>&1 || true
    [ "$(target_state)" = "$target_before" ] || fail "a swapped link was followed (round $round)"
done
touch "$work/stop"
wait "$swapper" || true
swapper=
say "a member swapping the store for a link during 5 configures changed nothing of $target"

# The administrator puts the store back and configures again.
rm -f "$hive" "$members_dir/copy.db" "$members_dir/new.db" "$members_dir/new.lnk"
mv "$members_dir/kept.db" "$hive"
dpkg-reconfigure -f noninteractive orvwake >"$work/reconfigure.txt" 2>&1 ||
    { cat "$work/reconfigure.txt" >&2; fail "configuring again after removing the link failed"; }
expect_mode "$hive" 660 root orvwake
expect_mode "$members_dir" 2770 root orvwake
run_as "$member" /usr/bin/orvreg query "$adapter_key" /v Profile1 >"$work/kept.txt" 2>&1 ||
    { cat "$work/kept.txt" >&2; fail "the member's profile is gone after the configure"; }
rm -f "$target"
say "with the link removed the configure succeeds and the profiles are kept"

# ---- Remove keeps the root and the group, purge restores the machine ---------------------
say "removing"
apt-get remove -y -q orvwake >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "apt-get remove failed"; }
[ -f "$hive" ] || fail "remove took the machine root"
getent group orvwake >/dev/null || fail "remove took the group orvwake"
[ ! -e /usr/bin/orvreg ] || fail "remove left the programs"
say "purging"
apt-get purge -y -q orvwake >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge failed"; }
[ ! -e /var/lib/orvwake ] || fail "purge left /var/lib/orvwake"
! getent group orvwake >/dev/null || fail "purge left the group orvwake"
! getent passwd orvwake >/dev/null || fail "purge left the account orvwake"

snapshot >"$work/after"
if ! diff -u "$work/before" "$work/after" >"$work/machine.diff"; then
    cat "$work/machine.diff" >&2
    fail "the machine differs from before the install"
fi
say "purged: files, modes, owners, users and groups are as before"

# ---- Upgrading the single-hive release ------------------------------------------------------
# That release kept every value in registry/HKEY_LOCAL_MACHINE.db, root:orvwake
# 0664 in root:orvwake 2775 folders: the WEP keys and profiles were readable
# by every user. A package of that version stands in for it (no files, the
# layout its scripts made); the hive is the one of tests/data/single-hive.
version=$(dpkg-deb --field "$deb" Version)
old_version=${version%-*}-1
dpkg --compare-versions "$old_version" lt "$version" || old_version=0.9-1
old="$work/single-hive"
mkdir -p "$old/DEBIAN"
printf '%s\n' "Package: orvwake" "Version: $old_version" "Architecture: $(dpkg --print-architecture)" \
    "Maintainer: OrvWake developers <orvwake@orventa.example>" \
    "Description: OrvWake of the single-hive release (the package test's stand-in)" \
    >"$old/DEBIAN/control"
dpkg-deb --build --root-owner-group "$old" "$work/orvwake_single-hive.deb" >/dev/null
dpkg -i "$work/orvwake_single-hive.deb" >"$work/old-install.log" 2>&1 ||
    { cat "$work/old-install.log" >&2; fail "the single-hive release's stand-in did not install"; }
planted=yes
groupadd --system orvwake
usermod -a -G orvwake "$member"
for dir in /var/lib/orvwake /var/lib/orvwake/registry; do
    mkdir -p "$dir"
    chown root:orvwake "$dir"
    chmod 2775 "$dir"
done
install -d -m 0755 /var/lib/orvwake/certs
old_hive=/var/lib/orvwake/registry/HKEY_LOCAL_MACHINE.db
sqlite3 "$old_hive" <"$(dirname "$0")/../data/single-hive/HKEY_LOCAL_MACHINE.sql" >/dev/null
: >/var/lib/orvwake/devicechange
chown root:orvwake "$old_hive" /var/lib/orvwake/devicechange
chmod 0664 "$old_hive" /var/lib/orvwake/devicechange
secrets="Pr0file-key-1 Adapter-key-0 Kiosk ted-key-2" # the fixture's keys and its deleted profile
for secret in $secrets; do
    grep -qaF "$secret" "$old_hive" || fail "the single-hive fixture has no $secret"
done

say "upgrading $old_version (single hive) to $version with apt-get"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" \
    >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; fail "the upgrade failed"; }
[ "$(dpkg-query -W -f='${Version}' orvwake)" = "$version" ] || fail "orvwake $version is not installed"
expect_in "could change every registry value before this version" "$work/upgrade.log" \
    "the upgrade does not tell the administrator to check what the members could change"

expect_mode /var/lib/orvwake 755 root root
expect_mode /var/lib/orvwake/registry 755 root root
expect_mode "$old_hive" 644 root root
expect_mode /var/lib/orvwake/registry/members 2770 root orvwake
expect_mode "$hive" 660 root orvwake
expect_mode /var/lib/orvwake/devicechange 644 root root
expect_mode /var/lib/orvwake/lanvox 750 orvwake orvwake

for secret in $secrets; do
    ! grep -qaF "$secret" "$old_hive" || fail "$secret can still be read back from $old_hive"
done
grep -qaF Pr0file-key-1 "$hive" || fail "the profile's key is not in the member store"
left=$(sqlite3 -readonly "$old_hive" "SELECT group_concat(name) FROM vals WHERE name IN
    ('SSID', 'WEPKey0', 'Profile1', 'LastApply', 'ShowIcon')")
[ -z "$left" ] || fail "the system store still holds $left"
say "the adapter's settings, WEP key, profile, stamps and ShowIcon left the system store; none of its keys can be read back from the file"

orvreg_value() { # USER KEY NAME
    run_as "$1" /usr/bin/orvreg query "$2" /v "$3" 2>&1
}
expect_value() { # USER KEY NAME TEXT
    local got
    got=$(orvreg_value "$1" "$2" "$3") || { echo "$got" >&2; fail "$1 cannot read $3"; }
    grep -qiF -- "$4" <<<"$got" || { echo "$got" >&2; fail "$3 as $1 reads it is not $4"; }
}
expect_value "$member" "$adapter_key" Profile1 50723066696C652D6B65792D31
expect_value "$member" "$adapter_key" WEPKey0 416461707465722D6B65792D30
expect_value "$member" "$adapter_key" SSID Office
expect_value "$member" "${adapter_key}\\OrvRuntime" LastApply 0x2a
expect_value "$member" 'HKLM\Software\OrvWake' ShowIcon 0
expect_value "$outsider" 'HKLM\Software\OrvWake' OrvWCfg /usr/bin/QZwAdvCfg
for secret in Profile1 WEPKey0; do
    ! orvreg_value "$outsider" "$adapter_key" "$secret" >"$work/read.txt" ||
        fail "a user outside orvwake reads $secret after the upgrade"
    expect_in "access is denied" "$work/read.txt" "no access is denied for $secret"
done
run_as "$member" /usr/bin/orvreg add "$adapter_key" /v Profile2 /t REG_BINARY /d "$profile" /f \
    >"$work/member.txt" 2>&1 || { cat "$work/member.txt" >&2; fail "a member cannot save a profile after the upgrade"; }
say "after the upgrade members read and save the profiles, ShowIcon is kept, an outsider reads no key"

say "purging the upgraded package"
apt-get purge -y -q orvwake >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge failed"; }
snapshot >"$work/after-upgrade"
if ! diff -u "$work/before" "$work/after-upgrade" >"$work/machine.diff"; then
    cat "$work/machine.diff" >&2
    fail "the machine differs from before the upgrade's install"
fi
say "purged: the machine is as before"
