@echo off
rem QXPANELLINK.BAT: the plug-in starts it once per event as
rem   QXPANELLINK.BAT ALARM-NUMBER FILE STAMP
rem with the alarm number, the file just written (.\LOG\STAMP.MSG, or
rem .\LOG\STAMP.ALR when the message profiles were written) and the stamp
rem (empty with message profiles). A real installation hands the event on;
rem this sample writes its arguments to a file of its own in the folder
rem calls: batches of events that come close together run side by side, and
rem appends of two of them to one file can overwrite each other.
if not exist calls mkdir calls
echo QXPANELLINK.BAT %*>calls\%~n2-%RANDOM%.txt
