# Read by ctest after the discovered tests of a folder. The tests below run
# the real programs against kvx-sim with the waits their jobs prescribe, for
# 5 to 40 s each; ctest starts tests of higher cost first, so that these
# begin at once and the suite does not end waiting for one started last.
# ctest passes over a name that is not a test of the folder being read.
cmake_policy(VERSION 3.25)
set(kvx_long_tests
  BatchFirmware.RecoveryUpdateOutcomes
  ProgramOnXvfb.ControllerUnpluggedDuringAnUpdateIsConnectedAgainAfterIt
  FennickWithTool.UpdateFwProgramsTheImageAndTheNewRevisionIsRead
  ProgramOnXvfb.ConfigurationUpdateAndCompareFromTheWindow
  BatchFirmware.RecoveryDevicePrintsTheRecoveryLinesAfterAPassedJob
  KvxSimProgramTest.XmlUpdateRefusesFilesThatAreNoDocument
  ProgramOnXvfb.FirmwareUpdateFromTheWindow
  FennickCalibrationOnSim.ACommandPacketCalibratesAndTheControllerStoresIt
  BatchFirmware.BareFileNameIsTheCurrentFoldersForCheckAndRead
  BatchFirmware.UnknownDeviceAndMissingFile
  ProgramOnXvfb.KvxSimStoppedAndStartedAgainIsAControllerUnpluggedAndPluggedIn
  BatchFirmware.UpdateWithoutReset
  KvxSimProgramTest.XmlUpdateOfTheRecoveryDeviceIsRefused
  FennickWithTool.TheRescanShowsTheControllersRevisionAndFingerprints)
list(LENGTH kvx_long_tests kvx_cost)
math(EXPR kvx_cost "${kvx_cost} + 100")
foreach(kvx_test IN LISTS kvx_long_tests)
  set_tests_properties("${kvx_test}" PROPERTIES COST "${kvx_cost}")
  math(EXPR kvx_cost "${kvx_cost} - 1")
endforeach()
