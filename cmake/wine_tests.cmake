# The tests of a Windows cross build, run as Windows programs under wine.
# One persistent wineserver serves the whole run (without it every start
# costs seconds), in a wine prefix of the build's own.
find_program(QUELT_WINESERVER NAMES wineserver64 wineserver
             PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(quelt_wine_env
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")

# The prefix is made once, by the first start; the server stays up until
# wineserver_stop.  What stays up must not hold on to ctest's output.
add_test(NAME wineserver_start COMMAND sh -c
         "mkdir -p \"$WINEPREFIX\" && \"$0\" -p </dev/null >/dev/null 2>&1 && \"$1\" wineboot --init </dev/null >/dev/null 2>&1"
         ${QUELT_WINESERVER} ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME wineserver_stop COMMAND ${QUELT_WINESERVER} -k)
set_tests_properties(wineserver_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wineserver_stop PROPERTIES FIXTURES_CLEANUP wine)

# Wine sees the host's files on drive Z:.
string(REPLACE "/" "\\\\" quelt_exe_for_wine "Z:${CMAKE_BINARY_DIR}/quelt.exe")
string(REPLACE "/" "\\\\" quelt_examples_for_wine "Z:${CMAKE_SOURCE_DIR}/examples")

add_test(NAME unit_tests COMMAND quelt_unit_tests)
add_test(NAME end_to_end_tests COMMAND quelt_end_to_end_tests
         --quelt=${quelt_exe_for_wine} --examples=${quelt_examples_for_wine})
set_tests_properties(wineserver_start wineserver_stop unit_tests
                     end_to_end_tests PROPERTIES ENVIRONMENT "${quelt_wine_env}")
set_tests_properties(unit_tests end_to_end_tests PROPERTIES
                     FIXTURES_REQUIRED wine)
