#!/usr/bin/env bash
# Creates a 32-bit Wine prefix once (safe to call from parallel tests) and
# keeps a wineserver alive so each program start is fast.
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
exec 9>"$prefix.lock"
flock -w 600 9
if [ ! -f "$prefix/.qx-ready" ]; then
  # Setting up a prefix takes some 15 s and prints nothing; say so on a terminal.
  if [ -t 2 ]; then echo "Wine: setting up the 32-bit prefix $prefix (once, about 15 s)..." >&2; fi
  wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
  wineserver -w 9>&-
  # A crashing program exits at once instead of starting the debugger.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d '' /f </dev/null >/dev/null 2>&1 9>&- || true
  wineserver -w 9>&-
  touch "$prefix/.qx-ready"
  if [ -t 2 ]; then echo "Wine: prefix ready." >&2; fi
fi
# Keep the server up for a while; script/test ends it. The server must not
# inherit the lock, or every later caller waits until the server has ended.
if wineserver -p 60 </dev/null >/dev/null 2>&1 9>&-; then
  # A fresh server: its first program starts Wine's service processes, which
  # keep that program's output open as long as the server lives (a CTest run
  # would wait for them). Start them here, on /dev/null.
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true
fi
