# Read by ctest after the tests have been discovered: the programs whose tests play into or
# capture from the one test audio server take turns, since a sound one plays is heard by the
# other's capture. Each folder with such programs includes this file; the others' lists are
# empty there.
set_tests_properties(${app_capture_stream_test_TESTS} ${app_live_capture_test_TESTS} ${app_alert_player_test_TESTS}
                     ${app_tx_loopback_test_TESTS} PROPERTIES RESOURCE_LOCK audio_server)
