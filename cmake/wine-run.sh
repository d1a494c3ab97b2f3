#!/usr/bin/env bash
# Runs a Win32 program under Wine in the build tree's private prefix.
# Used by CTest as the cross-compiling emulator; creates the prefix on first use.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QX_WINEPREFIX:=$here/../build/win32/wineprefix}"
export WINEPREFIX=$QX_WINEPREFIX WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
"$here/wine-prefix.sh" "$WINEPREFIX"
exec wine "$@"
