# The tests that run Windows programs under Wine, on Linux. Each prefix is
# made once, by a CTest fixture that every test in it requires; the tests
# of the shared prefix (e2e/prefix) take turns on it. Each module starts
# from a prefix that no earlier one left broken: where the tool's names are
# held there, or a run of it lives, its wineserver is restarted first
# (wine.py's start_clean), once the unit tests running in it have ended.
set(ZQ_WINE_PY "${CMAKE_SOURCE_DIR}/tests/e2e/wine.py")

# The fixture wine_<name>: makes the prefix e2e/<name> (or `path`).
function(zq_wine_prefix name)
  set(path "${CMAKE_BINARY_DIR}/e2e/${name}")
  if(ARGC GREATER 1)
    set(path "${ARGV1}")
  endif()
  add_test(NAME wine_${name} COMMAND ${Python3_EXECUTABLE} "${ZQ_WINE_PY}")
  set_tests_properties(wine_${name} PROPERTIES
    ENVIRONMENT "ZQ_BUILD=${CMAKE_BINARY_DIR};ZQ_PREFIX=${path}"
    FIXTURES_SETUP wine_${name}
    TIMEOUT 600)
endfunction()

# A Python test under Wine: `command` run from `folder` in the prefix
# e2e/<prefix> (made by zq_wine_prefix), with `seconds` as its limit.
function(zq_wine_test name prefix folder seconds)
  add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY "${folder}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ZQ_BUILD=${CMAKE_BINARY_DIR};ZQ_PREFIX=${CMAKE_BINARY_DIR}/e2e/${prefix}"
    FIXTURES_REQUIRED wine_${prefix}
    TIMEOUT ${seconds})
  if(prefix STREQUAL "prefix")
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_prefix)
  endif()
endfunction()

zq_wine_prefix(prefix)
