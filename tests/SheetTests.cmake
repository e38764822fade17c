# The spreadsheet readers' tests link the sheet library alone, so the sanitizer build
# (ORDERTOOL_SHEET_ONLY) builds them without the rest of the program.
include(GoogleTest)
file(GLOB SHEET_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_sheet_*.cpp)
foreach(src ${SHEET_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ordertool_sheet GTest::gtest_main ZLIB::ZLIB)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${name} PRIVATE
    ORDERTOOL_SHEET_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/sheets"
    ORDERTOOL_HOSTILE_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/hostile")
  if(WIN32)
    # Under wine: one test per program (discovering the cases would start wine at build time),
    # the DLLs beside it.
    add_dependencies(${name} windows_runtime)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
  else()
    gtest_discover_tests(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                         DISCOVERY_TIMEOUT 60)
  endif()
endforeach()

# The readers' fuzz targets (clang's libFuzzer), and a short run of each over the fixtures as
# seeds; scripts/sheet-sanitize.sh --fuzz runs them longer. A new input goes to a corpus in
# the build folder, never into the fixtures.
if(ORDERTOOL_SHEET_FUZZ)
  set(FUZZ_CORPUS ${CMAKE_BINARY_DIR}/fuzz-corpus)
  foreach(target fuzz_sheet_file fuzz_sheet_xml)
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${target}.cpp)
    target_link_libraries(${target} PRIVATE ordertool_sheet ZLIB::ZLIB)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    file(MAKE_DIRECTORY ${FUZZ_CORPUS}/${target})
  endforeach()
  # Each input at most 2 s and 512 MB, as for a file a clerk opens. A fixed seed and number of
  # runs make the short run the same on every machine: a new finding comes from a longer run,
  # not from the suite by chance.
  set(FUZZ_OPTIONS -timeout=2 -rss_limit_mb=512 -seed=1 -runs=8000 -max_total_time=60
      -artifact_prefix=${CMAKE_BINARY_DIR}/)
  add_test(NAME SheetFuzzSmoke.file
           COMMAND fuzz_sheet_file ${FUZZ_OPTIONS} ${FUZZ_CORPUS}/fuzz_sheet_file
                   ${CMAKE_CURRENT_LIST_DIR}/fixtures/hostile
                   ${CMAKE_CURRENT_LIST_DIR}/fixtures/sheets)
  add_test(NAME SheetFuzzSmoke.xml
           COMMAND fuzz_sheet_xml ${FUZZ_OPTIONS} ${FUZZ_CORPUS}/fuzz_sheet_xml
                   ${CMAKE_CURRENT_LIST_DIR}/fuzz/xml-seeds)
endif()
