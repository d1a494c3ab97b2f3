#!/bin/sh
# qxarun.cmd (the native build's stand-in for the installation's alarm
# command): the watchdog starts it as "qxarun.cmd START-ALARM" when the panel
# has fallen silent. This sample writes its arguments to a file of its own in
# the folder calls.
mkdir -p calls
echo "qxarun.cmd $*" > "calls/qxarun-$$.txt"
