# Read by ctest after the tests have been discovered: the tests that play into or capture from
# the one test audio server take turns, since a sound one plays is heard by the other's capture.
# Each folder with such tests includes this file; they are the suites of the capture stream, the
# live capture, the alert player, the transmit loopback, alerts beside a transmission and a link
# on the air (and the sound streams', wherever their folder is).
foreach(wyr_test IN LISTS app_receive_tests_TESTS app_transmit_tests_TESTS app_platform_audio_tests_TESTS
                          app_program_tests_TESTS app_link_tests_TESTS)
  if(wyr_test MATCHES "^(CaptureStream|LiveCapture|AlertCommands|AlertPlayback|AlertQueueing|TxLoopback|AlertsOffTheAir|LinkOnTheAir)\\.")
    set_tests_properties("${wyr_test}" PROPERTIES RESOURCE_LOCK audio_server)
  endif()
endforeach()
