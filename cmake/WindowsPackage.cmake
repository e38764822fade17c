# What the Windows installer holds, and how CPack makes it: NSIS (Debian's nsis) for
# ordertool-<version>-setup.exe, and a zip of the same folder. Qt's DLLs and plugins come from
# the Qt for Windows the build found; the C++ runtime DLLs from the MinGW-w64 compiler.

get_target_property(_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _qt_core_dll)
  get_target_property(_qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_qt_bin "${_qt_core_dll}" DIRECTORY)
get_filename_component(_qt_root "${_qt_bin}" DIRECTORY)
set(_qt_plugins "${_qt_root}/plugins")

# The C++ runtime, where the compiler finds it (its own folder, and MinGW's for winpthread).
foreach(_name stdcxx:libstdc++-6 gcc:libgcc_s_seh-1 winpthread:libwinpthread-1)
  string(REPLACE ":" ";" _pair "${_name}")
  list(GET _pair 0 _var)
  list(GET _pair 1 _file)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_file}.dll
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_${_var}_dll "${_path}" REALPATH)
endforeach()
set(ORDERTOOL_RUNTIME_DLLS
  "${_qt_bin}/Qt6Core.dll" "${_qt_bin}/Qt6Gui.dll" "${_qt_bin}/Qt6Widgets.dll"
  "${_qt_bin}/Qt6Sql.dll" "${_qt_bin}/Qt6PrintSupport.dll"
  "${_stdcxx_dll}" "${_gcc_dll}" "${_winpthread_dll}")
foreach(_dll ${ORDERTOOL_RUNTIME_DLLS})
  if(NOT EXISTS "${_dll}")
    message(FATAL_ERROR "Runtime DLL not found: ${_dll}")
  endif()
endforeach()
# Plugins by folder: the window system (qwindows; qminimal and qoffscreen for runs without a
# desktop, which under wine hang without qwindows beside them), the ODBC driver for SQL
# Server, printing and styles.
set(ORDERTOOL_QT_PLUGINS
  platforms/qwindows.dll platforms/qminimal.dll platforms/qoffscreen.dll
  sqldrivers/qsqlodbc.dll styles/qwindowsvistastyle.dll)
file(GLOB _printsupport RELATIVE "${_qt_plugins}" "${_qt_plugins}/printsupport/*.dll")
list(APPEND ORDERTOOL_QT_PLUGINS ${_printsupport})

install(TARGETS ordertool ordertool-db RUNTIME DESTINATION .)
install(FILES ${ORDERTOOL_RUNTIME_DLLS} DESTINATION .)
foreach(_plugin ${ORDERTOOL_QT_PLUGINS})
  get_filename_component(_dir "${_plugin}" DIRECTORY)
  install(FILES "${_qt_plugins}/${_plugin}" DESTINATION "${_dir}")
endforeach()

# The programs and tests in the build folder run from bin/ with the same DLLs and plugins
# beside them (the DLLs Qt's test library needs as well).
set(_deploy_files ${ORDERTOOL_RUNTIME_DLLS} "${_qt_bin}/Qt6Test.dll" "${_qt_bin}/Qt6Network.dll")
add_custom_target(windows_runtime ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_deploy_files} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  VERBATIM)
foreach(_plugin ${ORDERTOOL_QT_PLUGINS})
  get_filename_component(_dir "${_plugin}" DIRECTORY)
  add_custom_command(TARGET windows_runtime POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_qt_plugins}/${_plugin}"
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_dir}
    VERBATIM)
endforeach()

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_FILE_NAME "ordertool-${CPACK_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "ordertool")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ordertool)
set(CPACK_NSIS_PACKAGE_NAME ordertool)
set(CPACK_NSIS_DISPLAY_NAME "ordertool ${CPACK_PACKAGE_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer (Debian's nsis has the amd64 stubs): it runs where the program runs,
# wine64 included, and writes to the 64-bit Program Files and registry.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_UNINSTALL_NAME uninstall)
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_ZIP_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The setup program's name: ordertool-<version>-setup.exe (the zip keeps ordertool-<version>).
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/WindowsPackageNames.cmake")
include(CPack)
