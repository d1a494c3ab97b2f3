# The core end-to-end cases with the product module in qxhost-msabi, the host
# built in the Microsoft C++ ABI (preset win32-msvcabi), under Wine: the
# native Win32 driver, its outputs folder pointed at one that holds that host
# (as Viroror.exe, the name the module imports from), the product module (as
# QXPANELLINK.DLL, which each test copies into its work directory) and
# the Win32 tools. Included by tests/msabi/CMakeLists.txt in the native build
# with QX_E2E_WIN32.

set(msabihost_exe ${QX_MSVCABI_BIN}/qxhost-msabi/Viroror.exe)
set(msabihost_bin ${CMAKE_CURRENT_BINARY_DIR}/msabihost-bin)
file(MAKE_DIRECTORY ${msabihost_bin})
file(CREATE_LINK ${msabihost_exe} ${msabihost_bin}/Viroror.exe SYMBOLIC)
file(CREATE_LINK ${msabi_dll} ${msabihost_bin}/QXPANELLINK.DLL SYMBOLIC)
foreach(tool qxpipe.exe qxwindows.exe qxlog.exe)
  file(CREATE_LINK ${QX_WIN32_BIN}/${tool} ${msabihost_bin}/${tool} SYMBOLIC)
endforeach()

# Greeting, ACK and the log; an event of each layout to its files and the
# batch start; the profile written at start; the watchdog's alarm and polls;
# a pipe request; the host's own command line; the faults the host's classes
# take part in (port gone and back, pipe clients that vanish, files and
# profiles that cannot be used). A list of its own: the stand-in's options
# beyond the core (--check-config, --port, ...) are not this host's.
set(msabihost_cases
    LinkEndToEnd.GreetsWithInitFrameAnswersDleQueryAcksEveryFrameAndLogsItAll
    LinkEndToEnd.PollsEveryEnqIntervalWhileTheWatchdogTicks
    LinkEndToEnd.AMissingPortIsReportedAndNothingIsSent
    EventsEndToEnd.Type1EventGivesDisplayLineRecordAndMessageFileAndOneBatchStart
    EventsEndToEnd.Type2EventGivesTheAddressInItsFilesAndBatchStart
    EventsEndToEnd.ThreeEventsWithinOneSecondLeaveThreeEventRecords
    HostProcess.StartedInAnEmptyDirectoryItWritesEveryIntegerKeyOfTheProfile
    HostProcess.QxpipeGetsTheAnswerToAnyRequest
    HostProcess.SecondsEndsTheHostWithExitCode0AndNoClientMeansNoPipeLines
    HostProcess.ABadOptionGetsAUsageLineAndExitCode2
    HostProcess.APlugInThatCannotBeUsedGetsOneLineNamingItAndExitCode1
    WatchdogEndToEnd.ASilentPanelGetsTheAlarmCommandTheStatusLineAndFramesEvery5Seconds
    WatchdogEndToEnd.WithEnqIntervalOneSecondTheSilentPanelIsPolledAboutEverySecond
    FaultsEndToEnd.WithLogMissingOrUnwritableEventsAreStillShownAndStartedAndOldFilesStay
    FaultsEndToEnd.AnUnwritableTrafficLogSkipsEntriesAndKeepsWhatItHad
    FaultsEndToEnd.APortMissingAtStartIsReportedAndTheWatchdogAndPipeStillWork
    FaultsEndToEnd.APanelThatGoesAwayAndComesBackOnTheSamePortIsServedAgain
    FaultsEndToEnd.AnUnopenableProfileRunsOnTheBuiltInValuesAndWritesNothing
    FaultsEndToEnd.AGarbageProfileStillGivesAWorkingLinkAndKeepsItsPort
    FaultsEndToEnd.WithoutTheBatchFileAndQxarunCmdEventsAndAlarmsAreStillReported
    FaultsEndToEnd.PipeClientsThatConnectAndVanishDoNoHarm
    ToolsEndToEnd.QxlogExplainsThePluginsOwnLogWithTheEventsTheHostShowed)
list(JOIN msabihost_cases ":" msabihost_filter)

gtest_discover_tests(qx_e2e_tests_win32
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_FILTER "${msabihost_filter}"
  TEST_PREFIX "e2e.msabihost."
  PROPERTIES TIMEOUT 300 LABELS e2e-msabihost
             ENVIRONMENT "QX_E2E_BIN=${msabihost_bin}" ENVIRONMENT_MODIFICATION "QX_E2E_ABI=set:Microsoft")

# The settings dialog on a virtual screen, in this host: typing a port and Ok
# stores it in the profile, through the host's windows and the module's
# button subclasses.
add_test(NAME gui.msabihost.settings_dialog
         COMMAND ${gui_script} ${msabihost_bin} ${CMAKE_CURRENT_BINARY_DIR}/gui-msabihost-artefacts)
# A prefix of its own: the script ends its prefix's server at the end,
# which would end the other dialog test's programs in a shared one.
set_tests_properties(gui.msabihost.settings_dialog PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                     LABELS "e2e-msabihost;gui"
                     ENVIRONMENT "QX_GUI_WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/gui-msabihost-wineprefix;QX_GUI_ABI=Microsoft")

# The build's vtable-slot check itself: it passes the headers as they are and
# stops shifted slots in both ABIs (cmake/host_layout.cmake runs it in every
# Win32 build).
add_test(NAME msabi.HostVtableCheckStopsShiftedSlots
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/vtable_check_test.py --clang ${QX_CLANGXX}
                 --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(msabi.HostVtableCheckStopsShiftedSlots PROPERTIES TIMEOUT 120 LABELS host-layout)
