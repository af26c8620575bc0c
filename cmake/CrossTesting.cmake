# Cross builds run their tests through the emulator (Wine). Tests are listed
# when ctest runs, not at build time, so building needs no Wine; and listing
# gets time for Wine's first start in a fresh prefix.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
if(NOT COMMAND _gtest_discover_tests)
  function(gtest_discover_tests)
    _gtest_discover_tests(${ARGN} DISCOVERY_TIMEOUT 180)
  endfunction()
endif()
