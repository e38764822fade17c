# Cross build for Windows x64 on Debian with MinGW-w64 (posix threads):
#   apt-get install g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
# Libraries for Windows are looked up only under the find roots: MinGW's own folder, plus the
# folders given in CMAKE_FIND_ROOT_PATH on the command line (Qt for Windows, the libraries
# scripts/windows.sh builds). Qt's host tools (moc, uic, rcc) are Debian's own:
#   -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORDERTOOL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORDERTOOL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORDERTOOL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ORDERTOOL_MINGW}-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ORDERTOOL_MINGW})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs built here run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
