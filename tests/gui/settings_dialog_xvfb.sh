#!/usr/bin/env bash
# The settings dialog on a real (virtual) screen: Viroror.exe --config under
# Wine on a private Xvfb display. Checks that the dialog comes up with its
# labels, fields and buttons where the plug-in puts them, types a new port
# into the field, saves a screenshot of the open dialog, clicks Ok and checks
# that the profile holds the new port (and the old mode) and the dialog closed.
#
#   settings_dialog_xvfb.sh WIN32_BIN ARTEFACT_DIR
#
# WIN32_BIN holds Viroror.exe, QXPANELLINK.DLL and qxwindows.exe. Exit 77
# (skipped) when the Win32 outputs or the X tools are missing.
# Environment: QX_GUI_WINEPREFIX (default ARTEFACT_DIR/../gui-wineprefix), a
# prefix used only for windowed runs (mixing headless and windowed runs of one
# prefix leaves windowed programs without windows); QX_GUI_ABI, the C++ ABI
# of that QXPANELLINK.DLL (GNU, the default, or Microsoft), which the host
# must name at its start.
set -euo pipefail

bin=$(cd "$1" 2>/dev/null && pwd) || { echo "SKIP: no Win32 outputs at $1"; exit 77; }
artefacts=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
title="QXPANELLINK configuration"

for f in Viroror.exe QXPANELLINK.DLL qxwindows.exe; do
  [ -f "$bin/$f" ] || { echo "SKIP: $bin/$f missing (build the win32 preset)"; exit 77; }
done
for tool in Xvfb xdotool import wine wineserver; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
export WINEPREFIX=${QX_GUI_WINEPREFIX:-$(dirname "$artefacts")/gui-wineprefix}
export WINEARCH=win32 WINEDEBUG=-all
work=$(mktemp -d "$artefacts/run.XXXXXX")
logs=$work/logs
mkdir -p "$logs"

xvfb_pid=""
host_pid=""
cleanup() {
  set +e
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -f "$work/QXPANELLINK.DLL"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$logs"/*.log; do
    echo "--- $log"
    cat "$log"
  done
  exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# --- A private display ----------------------------------------------------------
# Xvfb picks a free display number itself and reports it (no race with other
# tests starting displays at the same time).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$logs/display" </dev/null \
  >"$logs/xvfb.log" 2>&1 &
xvfb_pid=$!
display_known() { grep -qE '^[0-9]+$' "$logs/display" 2>/dev/null; }
wait_for 100 display_known || fail "Xvfb reported no display"
export DISPLAY=":$(cat "$logs/display")"
wait_for 100 xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not come up on $DISPLAY"
echo "display $DISPLAY"

"$source_dir/cmake/wine-prefix.sh" "$WINEPREFIX" </dev/null >"$logs/prefix.log" 2>&1 ||
  fail "could not prepare the Wine prefix $WINEPREFIX"

# --- The host with its dialog open ----------------------------------------------
# The copy by its absolute path, as an installation gives it: for a bare
# name the loader would look in the program's folder first.
cp "$bin/QXPANELLINK.DLL" "$work/"
plugin="Z:$(printf '%s' "$work/QXPANELLINK.DLL" | tr / '\\')"
printf '[Config]\r\nPort=COM3\r\nMode=96,N,8,1\r\n[WatchDog]\r\nWatchDogActive=0\r\n' \
  >"$work/QXPANELLINK.INI"
(cd "$work" && exec wine "$bin/Viroror.exe" --config "$plugin") \
  </dev/null >"$logs/host.log" 2>&1 &
host_pid=$!

windows() { wine "$bin/qxwindows.exe" "$title" </dev/null 2>>"$logs/qxwindows.log" | tr -d '\r'; }
dialog_listed() { windows >"$work/windows.txt" && grep -q '^child|Button|Exit|' "$work/windows.txt"; }
wait_for 300 dialog_listed || fail "the dialog did not appear"
abi=${QX_GUI_ABI:-GNU}
grep -qF "loaded the plug-in $plugin: $abi C++ ABI (imports " "$logs/host.log" ||
  fail "the host did not name $plugin in the $abi C++ ABI as the plug-in it loaded"
echo "windows of the dialog:"
cat "$work/windows.txt"

# Texts and places as the plug-in creates them (child rectangles in client
# coordinates; the dialog's rectangle on the screen).
grep -qxF "top|QxHostDialog|$title|12,12,318,342|1" "$work/windows.txt" ||
  fail "the dialog is not at 12,12 with 318x342, or not visible"
check_child() {  # CLASS TEXT RECT
  grep -q "^child|$1|$2|$3|[0-9-]*,[0-9-]*|1\$" "$work/windows.txt" ||
    fail "no visible $1 '$2' at $3"
}
check_child Static "Port:" "10,18,140,18"
check_child Edit "COM3" "160,15,140,24"
check_child Static "Mode:" "10,48,140,18"
check_child Edit "96,N,8,1" "160,45,140,24"
check_child Button "Ok" "10,280,90,28"
check_child Button "Exit" "210,280,90,28"

centre() {  # CLASS TEXT -> "x y" on the screen
  grep "^child|$1|$2|" "$work/windows.txt" | head -1 | cut -d'|' -f5 | tr ',' ' '
}

# --- Type a new port, take the picture, press Ok --------------------------------
read -r px py <<<"$(centre Edit COM3)"
xdotool mousemove "$px" "$py" click 1
xdotool key --delay 30 End BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 30 COM7
port_typed() { windows >"$work/windows.txt" && grep -q '^child|Edit|COM7|' "$work/windows.txt"; }
wait_for 100 port_typed || fail "the port field does not show the typed COM7"

shot=$artefacts/settings-dialog.png
import -window root "$shot" || fail "no screenshot"
echo "screenshot of the open dialog: $shot"

read -r ox oy <<<"$(centre Button Ok)"
xdotool mousemove "$ox" "$oy" click 1
saved() { tr -d '\r' <"$work/QXPANELLINK.INI" | grep -qx 'Port=COM7'; }
wait_for 100 saved || fail "the profile does not hold Port=COM7: $(cat "$work/QXPANELLINK.INI")"
tr -d '\r' <"$work/QXPANELLINK.INI" | grep -qx 'Mode=96,N,8,1' || fail "Mode changed"
closed() { windows >"$work/windows.txt" && grep -q "^top|QxHostDialog|$title|.*|0\$" "$work/windows.txt"; }
wait_for 100 closed || fail "the dialog is still open after Ok"

echo "profile after Ok:"
tr -d '\r' <"$work/QXPANELLINK.INI" | head -3

# --- Open it again from the host's window: reloaded; Exit keeps the profile -----
cp "$work/QXPANELLINK.INI" "$work/before-exit.ini"
host_windows() { wine "$bin/qxwindows.exe" Viroror </dev/null 2>>"$logs/qxwindows.log" | tr -d '\r'; }
host_windows >"$work/host-windows.txt" || fail "the host's main window is not there"
read -r sx sy <<<"$(grep '^child|Button|Settings...|' "$work/host-windows.txt" | cut -d'|' -f5 | tr ',' ' ')"
[ -n "$sx" ] || fail "no Settings... button in the host's window"
xdotool mousemove "$sx" "$sy" click 1
reopened() {
  windows >"$work/windows.txt" && grep -q "^top|QxHostDialog|$title|.*|1\$" "$work/windows.txt" &&
    grep -q '^child|Edit|COM7|' "$work/windows.txt"
}
wait_for 100 reopened || fail "Settings... did not show the dialog again with COM7"
read -r px py <<<"$(centre Edit COM7)"
xdotool mousemove "$px" "$py" click 1
xdotool key --delay 30 End BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 30 COM9
typed_again() { windows >"$work/windows.txt" && grep -q '^child|Edit|COM9|' "$work/windows.txt"; }
wait_for 100 typed_again || fail "the port field does not show the typed COM9"
read -r ex ey <<<"$(centre Button Exit)"
xdotool mousemove "$ex" "$ey" click 1
wait_for 100 closed || fail "the dialog is still open after Exit"
cmp -s "$work/QXPANELLINK.INI" "$work/before-exit.ini" || fail "Exit changed the profile"

rm -rf "$work"
echo "PASS"
