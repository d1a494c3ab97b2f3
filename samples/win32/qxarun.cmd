@echo off
rem qxarun.cmd: the watchdog starts it as "qxarun.cmd START-ALARM" when the
rem panel has fallen silent. This sample writes its arguments to a file of
rem its own in the folder calls.
if not exist calls mkdir calls
echo qxarun.cmd %*>calls\qxarun-%RANDOM%.txt
