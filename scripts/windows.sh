#!/usr/bin/env bash
# The Windows build, made on Debian 12: cross-compiles ordertool.exe, ordertool-db.exe and the
# Windows test programs with MinGW-w64 into build-windows/, makes the installer
# (build-windows/ordertool-<version>-setup.exe and a zip), and runs the Windows tests under
# wine.
#
#   ORDERTOOL_QT_WINDOWS=<Qt 6.4 for MinGW-w64: a folder, or a .tar.xz of one> \
#     scripts/windows.sh [deps|build|package|test|all]      (all when not given)
#
# Everything built outside the tree goes to a cache (ORDERTOOL_CACHE, by default
# ~/.cache/ordertool): the unpacked Qt, and the libraries built for Windows from Debian's own
# sources (SQLite, FreeXL, GoogleTest, libxlsxwriter), each built once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
step=${1:-all}
cache=${ORDERTOOL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ordertool}
build=$root/build-windows
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
nice_cmd=(nice -n 10)
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

say() { printf '== %s\n' "$*"; }

install_packages() {
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
                  wine wine64 nsis xvfb xauth tcl googletest dpkg-dev cmake ninja-build
                  qt6-base-dev qt6-base-dev-tools ccache zip
                  postgresql-15 odbc-postgresql) # the ODBC arrays' test reaches a server
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Debian's sources of SQLite and FreeXL are fetched with apt-get source.
  local src_list=/etc/apt/sources.list.d/ordertool-deb-src.sources need_update=
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding a deb-src line for Debian's sources ($src_list)"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      'Suites: bookworm bookworm-updates' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    need_update=1
  fi
  if [ ${#missing[@]} -gt 0 ] || [ -n "$need_update" ]; then
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
  fi
}

# The Qt for Windows: ORDERTOOL_QT_WINDOWS, a folder or a .tar.xz unpacked once into the cache.
find_qt() {
  local given=${ORDERTOOL_QT_WINDOWS:-}
  if [ -z "$given" ]; then
    echo "ORDERTOOL_QT_WINDOWS must name a Qt 6.4 for MinGW-w64 (a folder or a .tar.xz)" >&2
    exit 2
  fi
  given=$(realpath "$given")
  if [ -d "$given" ]; then
    qt=$given
  else
    local key
    key=$(stat -c '%s-%Y' "$given")
    local dest=$cache/qt-$(basename "$given" .tar.xz)-$key
    if [ ! -f "$dest/.unpacked" ]; then
      say "unpacking $given into $dest"
      rm -rf "$dest" && mkdir -p "$dest"
      tar -xJf "$given" -C "$dest"
      touch "$dest/.unpacked"
    fi
    qt=$(dirname "$(find "$dest" -maxdepth 6 -name Qt6Config.cmake -path '*lib/cmake/Qt6/*' | head -1)")
    qt=${qt%/lib/cmake/Qt6}
  fi
  if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] || [ ! -f "$qt/bin/Qt6Core.dll" ]; then
    echo "$given holds no Qt 6 for Windows (lib/cmake/Qt6, bin/Qt6Core.dll)" >&2
    exit 2
  fi
}

# SQLite, FreeXL and GoogleTest for Windows, static, from Debian's sources, in $deps.
build_deps() {
  local recipe
  recipe=$( { sed -n '/^build_deps()/,/^}/p' "$0"; cat packaging/windows/freexl/*; } | sha256sum | cut -c1-12)
  deps=$cache/mingw-deps-$recipe
  [ -f "$deps/.built" ] && return 0
  say "building SQLite, FreeXL and GoogleTest for Windows into $deps"
  local work=$cache/work
  rm -rf "$work" "$deps" && mkdir -p "$work" "$deps/include" "$deps/lib/pkgconfig"
  (cd "$work" && apt-get source -qq --download-only sqlite3 freexl >/dev/null 2>&1) ||
    (cd "$work" && apt-get source --download-only sqlite3 freexl)
  (cd "$work" && dpkg-source -q -x sqlite3_*.dsc sqlite3 && dpkg-source -q -x freexl_*.dsc freexl)

  # SQLite: the amalgamation made from the source tree, compiled with the options of
  # Debian's own libsqlite3 (debian/rules, and what its configure adds).
  (cd "$work/sqlite3" && ./configure -q --disable-tcl >/dev/null && "${nice_cmd[@]}" make -s sqlite3.c >/dev/null)
  local sqlite_flags=(-O2 -fno-strict-aliasing
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
    -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
    -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1
    -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1
    -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK
    -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000
    -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_HAVE_ISNAN)
  "${nice_cmd[@]}" $triple-gcc-posix "${sqlite_flags[@]}" -c "$work/sqlite3/sqlite3.c" -o "$work/sqlite3.o"
  $triple-ar rcs "$deps/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/sqlite3/sqlite3.h" "$work/sqlite3/src/sqlite3ext.h" "$deps/include/" 2>/dev/null ||
    cp "$work/sqlite3/sqlite3.h" "$deps/include/"

  # FreeXL, its iconv calls served by Windows code-page conversion (packaging/windows/freexl).
  local shim=$root/packaging/windows/freexl
  "${nice_cmd[@]}" $triple-gcc-posix -O2 -DFREEXL_STATIC -I"$shim" -I"$work/freexl/headers" \
    -include "$shim/win_compat.h" -c "$work/freexl/src/freexl.c" -o "$work/freexl.o"
  "${nice_cmd[@]}" $triple-gcc-posix -O2 -I"$shim" -c "$shim/iconv_win.c" -o "$work/iconv_win.o"
  $triple-ar rcs "$deps/lib/libfreexl.a" "$work/freexl.o" "$work/iconv_win.o"
  cp "$work/freexl/headers/freexl.h" "$deps/include/"
  printf '%s\n' "prefix=$deps" 'Name: freexl' 'Description: FreeXL for Windows' 'Version: 1.0.6' \
    'Cflags: -I${prefix}/include' 'Libs: -L${prefix}/lib -lfreexl' > "$deps/lib/pkgconfig/freexl.pc"

  # GoogleTest from Debian's googletest package.
  "${nice_cmd[@]}" cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=ON >/dev/null
  "${nice_cmd[@]}" cmake --build "$work/gtest" >/dev/null
  cmake --install "$work/gtest" >/dev/null
  rm -rf "$work"
  touch "$deps/.built"
}

# libxlsxwriter for Windows, static, from Debian's source with its own CMake, in $xlsxwriter:
# its bundled minizip and tmpfileplus (Debian has no minizip for MinGW), the headers of zlib
# from libz-mingw-w64-dev. Its files are opened by 8-bit names in the system's code page
# (src/platform/sheet/SheetWriter.cpp picks such a folder).
build_xlsxwriter() {
  local recipe
  recipe=$(sed -n '/^build_xlsxwriter()/,/^}/p' "$0" | sha256sum | cut -c1-12)
  xlsxwriter=$cache/mingw-xlsxwriter-$recipe
  [ -f "$xlsxwriter/.built" ] && return 0
  say "building libxlsxwriter for Windows into $xlsxwriter"
  local work=$cache/work-xlsxwriter
  rm -rf "$work" "$xlsxwriter" && mkdir -p "$work" "$xlsxwriter/lib/pkgconfig"
  (cd "$work" && apt-get source -qq --download-only libxlsxwriter >/dev/null 2>&1) ||
    (cd "$work" && apt-get source --download-only libxlsxwriter)
  (cd "$work" && dpkg-source -q -x libxlsxwriter_*.dsc src)
  "${nice_cmd[@]}" cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$xlsxwriter" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF >/dev/null
  "${nice_cmd[@]}" cmake --build "$work/build" >/dev/null
  cmake --install "$work/build" >/dev/null
  # Linked in; zlib (static too) comes after it on the program's own link line.
  printf '%s\n' "prefix=$xlsxwriter" 'Name: libxlsxwriter' 'Description: libxlsxwriter for Windows' \
    'Version: 1.1.4' 'Cflags: -I${prefix}/include' 'Libs: -L${prefix}/lib -lxlsxwriter' \
    > "$xlsxwriter/lib/pkgconfig/xlsxwriter.pc"
  rm -rf "$work"
  touch "$xlsxwriter/.built"
}

configure_and_build() {
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig:$xlsxwriter/lib/pkgconfig PKG_CONFIG_PATH=
  if [ ! -f "$build/build.ninja" ] || ! grep -qF "$qt" "$build/CMakeCache.txt" ||
     ! grep -qF "$deps" "$build/CMakeCache.txt" || ! grep -qF "$xlsxwriter" "$build/CMakeCache.txt"; then
    rm -rf "$build"
    "${nice_cmd[@]}" cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_FIND_ROOT_PATH="$qt;$deps;$xlsxwriter" -DCMAKE_BUILD_TYPE=Release \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      "${launcher[@]}"
  fi
  "${nice_cmd[@]}" cmake --build "$build" -j "$(nproc)" -- -k 0
}

make_installer() {
  local setup
  setup=$(ls "$build"/ordertool-*-setup.exe 2>/dev/null | head -1 || true)
  if [ -n "$setup" ] && [ -z "$(find "$build/bin" "$build/CPackConfig.cmake" -newer "$setup" -type f -print -quit)" ]; then
    say "installer up to date: $(basename "$setup")"
    return 0
  fi
  rm -f "$build"/ordertool-*-setup.exe "$build"/ordertool-*.zip
  (cd "$build" && "${nice_cmd[@]}" cpack --config CPackConfig.cmake -B "$build/packages" > cpack.log 2>&1) ||
    { cat "$build/cpack.log"; exit 1; }
  mv "$build"/packages/ordertool-*-setup.exe "$build"/packages/ordertool-*.zip "$build/"
  rm -rf "$build/packages/_CPack_Packages"
  say "installer: $(cd "$build" && ls ordertool-*-setup.exe ordertool-*.zip | tr '\n' ' ')"
}

# A private X server for wine: Qt's event dispatcher makes windows even when it draws nothing.
start_x() {
  [ -n "${xvfb_pid:-}" ] && return 0
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  local i
  for i in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  export DISPLAY=:$(cat "$fd_file")
  rm -f "$fd_file"
}

stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}

# A wine prefix made once (about ten seconds); no Mono or Gecko, which nothing here needs.
use_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.ready"
  fi
  wineserver -p 2>/dev/null || true # stays up between the test programs
  # Wine's own services start with the first program and keep its output open: start them
  # here, on /dev/null, or a test's output never ends for ctest.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

# A throw-away PostgreSQL server for the ODBC parameter arrays' test: wine's ODBC reaches
# this machine's PostgreSQL ODBC driver, and through it the server.
start_odbc_server() {
  [ -x /usr/lib/postgresql/15/bin/initdb ] && odbcinst -q -d 2>/dev/null | grep -q "PostgreSQL Unicode" ||
    { say "no PostgreSQL or its ODBC driver: the ODBC arrays' test is skipped"; return 0; }
  odbc_pg=$build/odbc-pg
  "$root"/scripts/pg-scratch.sh stop "$odbc_pg" 2>/dev/null || true
  rm -rf "$odbc_pg"
  ORDERTOOL_TEST_ODBC_PGSQL=$("$root"/scripts/pg-scratch.sh start "$odbc_pg")
  export ORDERTOOL_TEST_ODBC_PGSQL
}

stop_odbc_server() {
  [ -n "${odbc_pg:-}" ] && "$root"/scripts/pg-scratch.sh stop "$odbc_pg" 2>/dev/null || true
}

run_tests() {
  start_x
  use_wine_prefix "$cache/wine"
  start_odbc_server
  say "test programs under wine"
  local status=0
  QT_QPA_PLATFORM=offscreen "${nice_cmd[@]}" ctest --test-dir "$build" --output-on-failure \
    -j "$(nproc)" --timeout 900 || status=$?
  wineserver -k 2>/dev/null || true
  stop_odbc_server
  return $status
}

# The installer, silently into a fresh wine prefix; then both programs from the installed
# folder: a demo server made by the installed ordertool-db, the share order opened on it.
test_installer() {
  start_x
  local scratch=$build/installer-test
  rm -rf "$scratch" && mkdir -p "$scratch"
  use_wine_prefix "$scratch/prefix"
  local setup
  setup=$(ls "$build"/ordertool-*-setup.exe)
  fail() { echo "FAIL (installer): $*" >&2; exit 1; }
  say "installing $(basename "$setup") silently"
  wine "$setup" /S || fail "setup ended with $?" # returns when the installer has finished
  local installed=$WINEPREFIX/drive_c/Program\ Files/ordertool f
  for f in ordertool.exe ordertool-db.exe uninstall.exe Qt6Core.dll Qt6Widgets.dll Qt6Sql.dll \
           Qt6PrintSupport.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
           platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll \
           sqldrivers/qsqlodbc.dll styles/qwindowsvistastyle.dll; do
    [ -f "$installed/$f" ] || fail "$f not installed in Program Files\\ordertool"
  done
  local work="$scratch/ร้านสาขา" # a Thai folder name
  mkdir -p "$work"
  (cd "$work" && wine 'C:\Program Files\ordertool\ordertool-db.exe' init --server sqlite:data --demo) \
    > "$scratch/db.log" 2>&1 || { cat "$scratch/db.log"; fail "ordertool-db init ended with $?"; }
  local out code=0
  out=$(cd "$work" && QT_QPA_PLATFORM=offscreen ORDERTOOL_EXIT_AFTER_SHOW=1 \
        wine 'C:\Program Files\ordertool\ordertool.exe' 101 1 NVKDC launcher 4 2>"$scratch/app.err") ||
    code=$?
  out=${out//$'\r'/}
  [ "$code" -eq 0 ] || { cat "$scratch/app.err"; fail "ordertool ended with $code: $out"; }
  [[ "$out" == *"WINDOW: "* ]] || { cat "$scratch/app.err"; fail "no window reported: $out"; }
  echo "installed ordertool opened: ${out#*WINDOW: }"
  # The wine server is persistent here: never wait for it to end (wineserver -w).
  wine 'C:\Program Files\ordertool\uninstall.exe' /S || fail "uninstall ended with $?"
  local i
  for i in $(seq 50); do
    [ -f "$installed/ordertool.exe" ] || break
    sleep 0.2 # the uninstaller runs on from a copy of itself
  done
  [ ! -f "$installed/ordertool.exe" ] || fail "uninstall left ordertool.exe"
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
  echo "installer: ok"
}

trap 'stop_wine; stop_odbc_server' EXIT
install_packages
[ "$step" = deps ] && { build_deps; build_xlsxwriter; exit 0; }
find_qt
build_deps
build_xlsxwriter
configure_and_build
[ "$step" = build ] && exit 0
make_installer
[ "$step" = package ] && exit 0
case "$step" in
  test | all) run_tests; test_installer ;;
  installer) test_installer ;;
  *) echo "usage: $0 [deps|build|package|test|installer|all]" >&2; exit 2 ;;
esac
