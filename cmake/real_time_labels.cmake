# Read by ctest after a folder's tests are discovered: each test whose name matches a line of
# scripts/real-time-tests.txt gets the label real-time beside its program's label.
# wyr_test_programs holds the folder's programs as TARGET=LABEL.
file(STRINGS "${wyr_real_time_list}" wyr_real_time_patterns REGEX "^[^#]")
foreach(wyr_program IN LISTS wyr_test_programs)
  string(REGEX REPLACE "=.*" "" wyr_target "${wyr_program}")
  string(REGEX REPLACE ".*=" "" wyr_label "${wyr_program}")
  foreach(wyr_test IN LISTS ${wyr_target}_TESTS)
    foreach(wyr_pattern IN LISTS wyr_real_time_patterns)
      if(wyr_test MATCHES "^(${wyr_pattern})$")
        set_tests_properties("${wyr_test}" PROPERTIES LABELS "${wyr_label};real-time")
      endif()
    endforeach()
  endforeach()
endforeach()
