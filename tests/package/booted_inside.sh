#!/bin/bash
# Runs inside the booted Debian 12 container (see booted_test.sh), as root:
# installs the package with apt, checks the packet service's unit, starts
# hostapd on a veth pair made here, and lets three desktop users (a member of
# orvwake, a user outside it, a second member) run QZ-Wake under Xvfb with a
# tray; the member saves a profile, and the outsider's configuration utility,
# driven with xdotool, shows its pages read-only and refuses an added profile
# with a message box. Screenshots go to /root/artefacts. Any failed check
# ends it non-zero.
set -euo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
art=/root/artefacts
mkdir -p "$art"
say() { echo "booted: $*"; }
fail() {
    echo "booted: FAILED: $*" >&2
    exit 1
}
eventually() { # SECONDS COMMAND...: until the command succeeds
    local until=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$until" ] || return 1
        sleep 0.5
    done
}

# ---- The adapter's link: a veth pair; hostapd (wired, EAP-MD5) at the far end ----
ip link add orv0 type veth peer name orvap0
ip link set orv0 up
ip link set orvap0 up
ap_mac=$(cat /sys/class/net/orvap0/address)
mkdir -p /root/hostapd
printf '"alice" MD5 "secret"\n"bob" MD5 "hunter2"\n' >/root/hostapd/eap_user
cat >/root/hostapd/hostapd.conf <<CONF
interface=orvap0
driver=wired
ctrl_interface=/run/hostapd
ieee8021x=1
eapol_version=1
eap_server=1
eap_user_file=/root/hostapd/eap_user
use_pae_group_addr=0
logger_stdout=-1
logger_stdout_level=0
CONF
hostapd -t /root/hostapd/hostapd.conf >/root/hostapd/log 2>&1 &
eventually 10 hostapd_cli -p /run/hostapd status || fail "hostapd did not start"

# ---- Install -------------------------------------------------------------------------------
say "installing the package with apt (dependencies were fetched before boot)"
ORVWAKE_ADAPTER_INTERFACE=orv0 DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends /root/orvwake.deb >/root/install.log 2>&1 ||
    { cat /root/install.log >&2; fail "apt-get install failed"; }

service_pid() { systemctl show -p MainPID --value lanvox.service; }
check_unit() {
    eventually 20 systemctl is-active --quiet lanvox.service ||
        { systemctl status lanvox.service >&2 || true; fail "lanvox.service is not active"; }
    local pid uid caps
    pid=$(service_pid)
    [ "$pid" -gt 0 ] || fail "lanvox.service has no main process"
    # Right after a (re)start the main process may still be systemd's, before its exec.
    eventually 10 sh -c "readlink /proc/$pid/exe | grep -q '/lanvoxd\$'" ||
        fail "lanvox.service's main process is $(readlink "/proc/$pid/exe" || echo gone), not lanvoxd"
    uid=$(awk '/^Uid:/ {print $3}' "/proc/$pid/status")
    [ "$uid" = "$(id -u orvwake)" ] || fail "lanvoxd runs as uid $uid, not as orvwake"
    for field in CapEff CapPrm CapBnd; do
        caps=$(awk "/^$field:/ {print \$2}" "/proc/$pid/status")
        [ "$caps" = 0000000000002000 ] || fail "lanvoxd's $field is $caps, not CAP_NET_RAW alone"
    done
    if journalctl -u lanvox.service --no-pager 2>/dev/null | grep -qi 'sandbox\|failed to set up'; then
        journalctl -u lanvox.service --no-pager >&2
        fail "the unit's sandbox failed"
    fi
}
check_unit
say "lanvox.service is active as orvwake with CAP_NET_RAW alone"

# The networks in range: one 802.1X network whose BSSID is hostapd's port.
cat >/root/scenario.reg <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario]
"Name"="hostapd"

[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks]

[HKEY_LOCAL_MACHINE\\Software\\OrvPlatform\\Scenario\\Networks\\01-Carrie]
"SSID"="OV_Carrie"
"BSSID"="$ap_mac"
"Channel"=dword:00000006
"IEEE8021X"=dword:00000001
REG
orvdev scenario /root/scenario.reg >/dev/null || fail "orvdev scenario failed"
orvdev list | grep -q $'orventa0\t' || fail "the adapter asked for at install is not registered"

# ---- Three desktop users -------------------------------------------------------------------
member=orvmember
outsider=orvoutsider
second=orvsecond
for user in "$member" "$outsider" "$second"; do
    useradd --create-home --shell /bin/bash "$user"
done
usermod -a -G orvwake "$member"
usermod -a -G orvwake "$second"

as_user() { # USER DISPLAY COMMAND...
    local user=$1 display=$2
    shift 2
    local uid
    uid=$(id -u "$user")
    setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="/home/$user" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" \
        XDG_RUNTIME_DIR="/run/user/$uid" QT_QPA_PLATFORM=xcb "$@"
}
start_desktop() { # USER NUMBER
    local user=$1 number=$2 uid
    uid=$(id -u "$user")
    install -d -m 0700 -o "$user" -g "$user" "/run/user/$uid"
    as_user "$user" ":$number" Xvfb ":$number" -screen 0 800x600x24 -nolisten tcp \
        >"/root/xvfb-$user.log" 2>&1 &
    eventually 20 as_user "$user" ":$number" xdpyinfo || fail "Xvfb :$number did not start for $user"
    as_user "$user" ":$number" trayer --edge top --align right --widthtype request --height 32 \
        --transparent false --tint 0xdddddd >/dev/null 2>&1 &
    sleep 1 # the tray's window first
    as_user "$user" ":$number" QZ-Wake >"/root/qz-wake-$user.log" 2>&1 &
    echo $! >"/root/qz-wake-$user.pid"
}
docked() { # USER NUMBER: QZ-Wake's icon inside the tray
    as_user "$1" ":$2" xwininfo -root -tree | grep -E '^ {8,}0x[0-9a-f]+ "QZ-Wake": \("QZ-Wake" "QZ-Wake"\)'
}
shot() { # USER NUMBER NAME
    as_user "$1" ":$2" /usr/local/bin/orv-screenshot "/tmp/$3.png" && mv "/tmp/$3.png" "$art/$3.png"
}
windows_titled() { # USER NUMBER TITLE: the visible windows with exactly that title, now
    as_user "$1" ":$2" xdotool search --onlyvisible --name "^$3\$" 2>/dev/null || true
}
dialogs_of() { # USER NUMBER: the credentials dialogs up now
    windows_titled "$1" "$2" 'EAP-MD5 Authentication'
}
# (for eventually: a window's title looked for anew at each try)
up() { test -n "$(windows_titled "$@")"; }
gone() { test -z "$(windows_titled "$@")"; }
export -f as_user

# hostapd's last word on the station's port: authorized.
sta_authorized() {
    grep -oE 'IEEE 802.1X: (un)?authorizing port' /root/hostapd/log | tail -n 1 |
        grep -q ' authorizing port'
}

# The member's desktop: one dialog, typed after 10 s, authorized.
start_desktop "$member" 11
eventually 30 docked "$member" 11 || { as_user "$member" :11 xwininfo -root -tree >&2; fail "the member's icon is not docked"; }
eventually 60 up "$member" 11 'EAP-MD5 Authentication' ||
    { tail -50 /root/hostapd/log >&2; cat "/root/qz-wake-$member.log" >&2; fail "no credentials dialog for the member"; }
seen=$(dialogs_of "$member" 11 | sort -u)
shot "$member" 11 booted-member-dialog
start=$SECONDS
while [ $((SECONDS - start)) -lt 10 ]; do # a person reading and typing
    seen=$(printf '%s\n%s\n' "$seen" "$(dialogs_of "$member" 11)" | grep . | sort -u)
    sleep 0.5
done
dialog=$(dialogs_of "$member" 11 | head -n 1)
[ -n "$dialog" ] || fail "the member's dialog went away by itself"
# (xdotool's type takes every word after it as text: one step per command)
as_user "$member" :11 xdotool windowfocus --sync "$dialog"
as_user "$member" :11 xdotool type --delay 40 alice
as_user "$member" :11 xdotool key Tab
as_user "$member" :11 xdotool type --delay 40 secret
shot "$member" 11 booted-member-typed
as_user "$member" :11 xdotool key Return
eventually 10 gone "$member" 11 'EAP-MD5 Authentication' || fail "the member's dialog stayed up after Return"
eventually 40 sta_authorized || { tail -80 /root/hostapd/log >&2; fail "the member is not authorized"; }
for _ in $(seq 10); do # whatever queued behind the dialog is answered now
    seen=$(printf '%s\n%s\n' "$seen" "$(dialogs_of "$member" 11)" | grep . | sort -u)
    sleep 0.5
done
count=$(printf '%s\n' "$seen" | grep -c . || true)
[ "$count" -eq 1 ] || fail "the member saw $count credentials dialogs, not one"
# One exchange for the association: the packet service's EAPOL-Start at the
# association stood for the supplicant's own, and hostapd aborted nothing.
starts=$(grep -c 'received EAPOL-Start from STA' /root/hostapd/log || true)
[ "$starts" -eq 1 ] || { tail -80 /root/hostapd/log >&2; fail "hostapd received $starts EAPOL-Starts for one association"; }
! grep -q 'aborting authentication' /root/hostapd/log ||
    { tail -80 /root/hostapd/log >&2; fail "hostapd aborted an exchange of the association"; }
say "the member typed after 10 s: one dialog, one EAPOL-Start, authorized"
# The outcome box, closed as a user would.
box=$(windows_titled "$member" 11 'EAP Message' | head -n 1)
shot "$member" 11 booted-member-desktop
[ -z "$box" ] || as_user "$member" :11 xdotool windowfocus --sync "$box" key Return || true

# The outsider and the second member, at the same time.
start_desktop "$outsider" 12
start_desktop "$second" 13
for pair in "$outsider 12" "$second 13"; do
    set -- $pair
    eventually 30 docked "$1" "$2" || { as_user "$1" ":$2" xwininfo -root -tree >&2; cat "/root/qz-wake-$1.log" >&2; fail "$1's icon is not docked"; }
done
# The outsider is told why the adapter stays unused (the packet driver
# serves the group's members), or authenticates.
told=
eventually 30 up "$outsider" 12 'Wireless configuration' && told=yes
sleep 1
shot "$outsider" 12 booted-outsider-desktop
if [ -n "$told" ]; then
    say "the outsider is told why the adapter stays unused"
else
    grep -q 'Authentication Succeeded' "/root/qz-wake-$outsider.log" ||
        fail "the outsider neither authenticated nor was told why not"
    say "the outsider authenticated too"
fi
shot "$second" 13 booted-second-member-desktop
say "the outsider's and the second member's icons are docked"

# The adapter serves the member's session: the second member's tray says it
# is in use by another session, and no supplicant asks for credentials there.
eventually 20 grep -q 'is in use by another session' "/root/qz-wake-$second.log" ||
    { cat "/root/qz-wake-$second.log" >&2; fail "the second member's QZ-Wake does not say the adapter is in use by another session"; }
icon=$(docked "$second" 13 | awk '{print $1}' | head -n 1)
as_user "$second" :13 xdotool mousemove --window "$icon" 8 8 # the tip shows under the pointer
sleep 2
shot "$second" 13 booted-second-member-tip
for _ in $(seq 6); do
    [ -z "$(dialogs_of "$second" 13)" ] || fail "the second member got a credentials dialog for the member's adapter"
    sleep 0.5
done
say "the second member's tray says the adapter is in use by another session; no dialog there"
# What the outsider's tray could do with the adapter (its own words).
say "the outsider's QZ-Wake: $(grep -v '^$' "/root/qz-wake-$outsider.log" | tail -n 3 | paste -sd'|' -)"

# One QZ-Wake per session: a second start in each ends at once.
for pair in "$member 11" "$outsider 12" "$second 13"; do
    set -- $pair
    code=0
    timeout 20 bash -c "$(declare -f as_user); as_user $1 :$2 QZ-Wake" >"/root/second-$1.log" 2>&1 ||
        code=$?
    [ "$code" -ne 124 ] || fail "a second QZ-Wake in $1's session did not end by itself"
    kill -0 "$(cat "/root/qz-wake-$1.pid")" || fail "$1's first QZ-Wake ended"
done
say "each session keeps exactly one QZ-Wake"

# ---- Who may save a profile ------------------------------------------------------------------
key='HKLM\SYSTEM\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002BE10318}\0000'
profile=4f6666696365$(printf '%0222d' 0)
as_user "$member" :11 orvreg add "$key" /v Profile1 /t REG_BINARY /d "$profile" /f >/root/member-save.txt 2>&1 ||
    { cat /root/member-save.txt >&2; fail "the member cannot save a profile"; }
say "the member saves a profile"

# The outsider's configuration utility, driven as a user would: its pages
# read-only (the profiles are in the members' store, which the outsider does
# not read: the list stays empty), then Add a profile and OK: the store
# refuses it with a message box, and nothing is saved.
click_at() { # USER NUMBER X Y
    as_user "$1" ":$2" xdotool mousemove --sync "$3" "$4" click 1 >/dev/null
}
shot_of() { # USER NUMBER NAME WINDOW: a screenshot of the window
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(as_user "$1" ":$2" xdotool getwindowgeometry --shell "$4")"
    as_user "$1" ":$2" /usr/local/bin/orv-screenshot "/tmp/$3.png" "$X" "$Y" "$WIDTH" "$HEIGHT" &&
        mv "/tmp/$3.png" "$art/$3.png"
}
# The box that tells the outsider why the tray does not authenticate, closed as read.
for told_box in $(windows_titled "$outsider" 12 'Wireless configuration'); do
    as_user "$outsider" :12 xdotool windowfocus --sync "$told_box" key Return || true
done
eventually 10 gone "$outsider" 12 'Wireless configuration' || fail "the outsider's tray box did not close"
orvreg export 'HKLM\SYSTEM' /root/before-outsider.reg >/dev/null || fail "cannot export the hive"
as_user "$outsider" :12 QZwAdvCfg >/root/utility-$outsider.log 2>&1 &
utility=$!
eventually 20 up "$outsider" 12 OrwAdvCfg ||
    { cat /root/utility-$outsider.log >&2; fail "the outsider's utility did not come up"; }
window=$(windows_titled "$outsider" 12 OrwAdvCfg | head -n 1)
sleep 5 # its survey listens for up to three seconds
gone "$outsider" 12 'Wireless configuration' || { shot "$outsider" 12 booted-outsider-utility-start; fail "the outsider's utility showed a box at its start"; }
eval "$(as_user "$outsider" :12 xdotool getwindowgeometry --shell "$window" | sed 's/^/utility_/')"
face() { click_at "$outsider" 12 $((utility_X + 34)) $((utility_Y + $1)); sleep 1; }
shot_of "$outsider" 12 booted-outsider-utility-config "$window"
for page in "116 advanced" "156 status" "196 statistics" "236 about"; do
    set -- $page
    face "$1"
    shot_of "$outsider" 12 "booted-outsider-utility-$2" "$window"
done
face 76 # back to the Config page
click_at "$outsider" 12 $((utility_X + 132)) $((utility_Y + 284)) # Add
eventually 10 up "$outsider" 12 'Wireless network properties' ||
    fail "Add did not open the network properties"
properties=$(windows_titled "$outsider" 12 'Wireless network properties' | head -n 1)
as_user "$outsider" :12 xdotool windowfocus --sync "$properties"
as_user "$outsider" :12 xdotool type --delay 40 Outsider
shot_of "$outsider" 12 booted-outsider-utility-add "$properties"
as_user "$outsider" :12 xdotool key Return # OK
eventually 10 up "$outsider" 12 'Wireless configuration' ||
    { shot "$outsider" 12 booted-outsider-utility-no-box; fail "no message box for the outsider's refused save"; }
refused=$(windows_titled "$outsider" 12 'Wireless configuration' | head -n 1)
sleep 0.5
shot_of "$outsider" 12 booted-outsider-refused-save "$refused"
shot "$outsider" 12 booted-outsider-utility-desktop
as_user "$outsider" :12 xdotool windowfocus --sync "$refused" key Return
eventually 10 gone "$outsider" 12 'Wireless configuration' || fail "the refused-save box did not close"
sleep 0.5
shot_of "$outsider" 12 booted-outsider-utility-after "$window"
orvreg export 'HKLM\SYSTEM' /root/after-outsider.reg >/dev/null || fail "cannot export the hive"
cmp -s /root/before-outsider.reg /root/after-outsider.reg ||
    { diff /root/before-outsider.reg /root/after-outsider.reg >&2 || true; fail "the outsider's refused save changed the hive"; }
face 276 # Exit
eventually 10 sh -c "! kill -0 $utility" || fail "the outsider's utility did not end on Exit"
say "the outsider's utility shows its pages; Add refused with a message box, nothing saved"

# ---- The member's session lets the adapter go: the second member's takes it up ----------------
has_dialog() { [ -n "$(dialogs_of "$1" "$2")" ]; } # looked at anew each time
kill -TERM $(pgrep -x QZ-Wake -u "$member")
eventually 30 has_dialog "$second" 13 ||
    { tail -40 /root/hostapd/log >&2; cat "/root/qz-wake-$second.log" >&2; fail "the second member's QZ-Wake did not take up the adapter the member let go"; }
grep -q 'no longer in use by another session' "/root/qz-wake-$second.log" ||
    fail "the second member's QZ-Wake does not say the adapter is free"
shot "$second" 13 booted-second-member-dialog
say "the member's QZ-Wake ended: the second member's asks for credentials"

# ---- No desktop program starts a packet service of its own --------------------------------
ours=$(pgrep -x lanvoxd -u "$member,$outsider,$second" || true)
[ -z "$ours" ] || fail "a desktop user runs lanvoxd: $ours"
before=$(service_pid)
systemctl kill -s KILL lanvox.service
eventually 20 sh -c "[ \"\$(systemctl show -p MainPID --value lanvox.service)\" != $before ] && systemctl is-active --quiet lanvox.service" ||
    fail "lanvox.service did not come back after SIGKILL"
check_unit
sleep 5 # the monitors' polls see the new service
ours=$(pgrep -x lanvoxd -u "$member,$outsider,$second" || true)
[ -z "$ours" ] || fail "after the restart a desktop user runs lanvoxd: $ours"
[ "$(pgrep -x lanvoxd | wc -l)" -eq 1 ] || { pgrep -a lanvoxd >&2; fail "more than one lanvoxd runs"; }
say "systemctl kill -s KILL lanvox: the unit came back, and no desktop program started its own"
shot "$member" 11 booted-member-after-restart

# ---- Remove and purge ----------------------------------------------------------------------
for user in "$member" "$outsider" "$second"; do
    pkill -u "$user" || true
done
sleep 1
apt-get remove -y -q orvwake >/root/remove.log 2>&1 || { cat /root/remove.log >&2; fail "apt-get remove failed"; }
[ -d /var/lib/orvwake ] || fail "remove took /var/lib/orvwake"
! systemctl is-active --quiet lanvox.service || fail "lanvox.service still runs after remove"
apt-get purge -y -q orvwake >/root/purge.log 2>&1 || { cat /root/purge.log >&2; fail "apt-get purge failed"; }
[ ! -e /var/lib/orvwake ] || fail "purge left /var/lib/orvwake"
! getent passwd orvwake >/dev/null || fail "purge left the account orvwake"
! getent group orvwake >/dev/null || fail "purge left the group orvwake"
[ ! -e /etc/systemd/system/multi-user.target.wants/lanvox.service ] || fail "purge left the unit enabled"
say "removed and purged clean"
say "PASSED"
