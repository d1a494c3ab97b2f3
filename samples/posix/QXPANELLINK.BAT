#!/bin/sh
# QXPANELLINK.BAT (the native build's stand-in for the installation's batch
# file): the plug-in starts it once per event as
#   QXPANELLINK.BAT ALARM-NUMBER FILE STAMP
# with the alarm number, the file just written (./LOG/<stamp>.MSG, or
# ./LOG/<stamp>.ALR when the message profiles were written) and the stamp
# (empty with message profiles). A real installation hands the event on;
# this sample writes its arguments to a file of its own in the folder calls
# (batches of events that come close together run side by side).
mkdir -p calls
name=$(basename "$2")
echo "QXPANELLINK.BAT $*" > "calls/${name%.*}-$$.txt"
