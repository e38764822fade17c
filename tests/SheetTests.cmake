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
  gtest_discover_tests(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       DISCOVERY_TIMEOUT 60)
endforeach()
