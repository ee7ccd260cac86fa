#!/usr/bin/env bash
# Uses the component as another program would, from a build with shared
# libraries (make package builds it): installs it into a temporary prefix and
# checks the installed tree, compiles every installed header on its own against
# that tree, builds examples/ three ways (find_package, pkg-config,
# add_subdirectory of the sources with GoogleTest out of reach) and runs each
# build on every virtual printer, then checks the Debian packages' contents and
# runs the tool unpacked from them.
# Usage: scripts/check-install.sh BUILD-DIR [JOBS]
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-4}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
step() { echo "check-install: $*"; }
die() { echo "check-install: FAILED: $*" >&2; exit 1; }

step "install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
# Every part a program needs, at its place.
expect=(
  bin/zmsetprinter bin/zmsetprinter-dialogs bin/zmdemo
  include/zmsetprinter/component/zmSetPrinter.h
  include/zmsetprinter/framework/PrnText.h
  include/zmsetprinter/framework/qt/QtDialogs.h
  include/zmsetprinter/framework/qt/QtPrinter.h
  include/zmsetprinter/printsys/devmode.h
  "$libdir/pkgconfig/zmsetprinter.pc" "$libdir/pkgconfig/zmsetprinter-qt.pc"
  "$libdir/cmake/zmsetprinter/zmsetprinterConfig.cmake"
  "$libdir/cmake/zmsetprinter/zmsetprinterConfigVersion.cmake"
  "$libdir/cmake/zmsetprinter/zmsetprinterTargets.cmake"
  share/zmsetprinter/printers.schema.json share/zmsetprinter/Test.txt
  share/man/man1/zmsetprinter.1.gz share/bash-completion/completions/zmsetprinter
  share/zmsetprinter/translations/zmsetprinter_ja.qm
)
for lib in printsys framework component qt; do
  expect+=("$libdir/libzmsetprinter-$lib.so" "$libdir/libzmsetprinter-$lib.so.0.2")
done
for f in "${expect[@]}"; do
  [[ -e $prefix/$f ]] || die "the installed tree lacks $f"
done
# Internal headers stay behind.
for f in printsys/dc_internal.h printsys/virtual printsys/cups component/devmode_lock.h; do
  [[ ! -e $prefix/include/zmsetprinter/$f ]] || die "internal $f was installed"
done
soname=$(readelf -d "$prefix/$libdir/libzmsetprinter-component.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[[ $soname == libzmsetprinter-component.so.0.2 ]] || die "soname is '$soname'"
# Only the project's own symbols leave a library.
foreign=$(readelf --dyn-syms -W "$prefix/$libdir"/libzmsetprinter-*.so.0.2 |
  awk '$7 != "UND" && $5 != "LOCAL" && $8 ~ /@/ && $8 !~ /ZMSETPRINTER/' | head -5)
[[ -z $foreign ]] || die "symbols exported outside the project's versions: $foreign"

step "every installed header compiles on its own from the installed tree"
qtflags=$(pkg-config --cflags Qt6Widgets)
while IFS= read -r h; do
  rel=${h#"$prefix/include/"}
  flags=()
  [[ $rel == zmsetprinter/framework/qt/* ]] && read -ra flags <<<"$qtflags -fPIC"
  printf '#include <%s>\n#include <%s>\n' "$rel" "$rel" >"$work/one.cpp"
  g++ -std=c++20 -fsyntax-only -Wall -Wextra -I"$prefix/include" -I"$prefix/include/zmsetprinter" \
    "${flags[@]}" "$work/one.cpp" || die "installed header $rel does not compile on its own"
done < <(find "$prefix/include" -name '*.h' | sort)

# Runs one build of the example on every printer it lists.
run_example() {
  local how=$1 exe=$2
  local run=$work/run-$how
  mkdir -p "$run/home" "$run/spool" "$run/state"
  local env=(env -u CUPS_SERVER HOME="$run/home" PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS=
             PRINTSYS_SPOOL_DIR="$run/spool" PRINTSYS_STATE_DIR="$run/state" LC_ALL=C.UTF-8)
  (cd "$run" && "${env[@]}" "$exe" >list.out) || die "$how: the example fails on the default printer"
  local printers=()
  mapfile -t printers < <(sed -n 's/^printer: //p' "$run/list.out")
  [[ ${#printers[@]} -ge 2 ]] || die "$how: the example lists ${#printers[@]} printers"
  for p in "${printers[@]}"; do
    (cd "$run" && "${env[@]}" "$exe" "$p" "$run/settings.zps" >out) ||
      { cat "$run/out"; die "$how: the example fails on '$p'"; }
    grep -q "^loaded: $p, 2 copies, landscape" "$run/out" || { cat "$run/out"; die "$how: '$p' lost settings"; }
    local pdf
    pdf=$(sed -n 's/^printed: //p' "$run/out")
    [[ -f $pdf ]] || die "$how: no print-out for '$p' ($pdf)"
    pdftotext "$pdf" - | grep -q "Printed by the print_settings example" ||
      die "$how: the print-out of '$p' lacks its text"
  done
  step "$how: ran on ${#printers[@]} virtual printers"
}

step "the CMake package answers for its version and its qt component"
mkdir "$work/version"
cat >"$work/version/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(version_check LANGUAGES CXX)
find_package(zmsetprinter ${WANT} REQUIRED COMPONENTS qt)
foreach(t printsys framework component qt)
  if(NOT TARGET zmsetprinter::${t})
    message(FATAL_ERROR "no zmsetprinter::${t}")
  endif()
endforeach()
CMAKE
configure_version() {
  rm -rf "$work/version/b"
  cmake -S "$work/version" -B "$work/version/b" -DCMAKE_PREFIX_PATH="$prefix" -DWANT="$1" >/dev/null 2>&1
}
configure_version 0.2 || die "find_package(zmsetprinter 0.2 COMPONENTS qt) fails"
for v in 0.1 0.3 1.0; do
  ! configure_version "$v" || die "find_package(zmsetprinter $v) accepts version 0.2"
done

step "example with find_package"
cmake -S "$src/examples" -B "$work/ex-package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/ex-package" >/dev/null
run_example find_package "$work/ex-package/print_settings"

step "example with pkg-config"
pc=(env PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config)
read -ra cflags <<<"$("${pc[@]}" --cflags zmsetprinter)"
read -ra libs <<<"$("${pc[@]}" --libs zmsetprinter)"
g++ "${cflags[@]}" "$src/examples/print_settings.cpp" -o "$work/print_settings-pc" "${libs[@]}" \
  -Wl,-rpath,"$("${pc[@]}" --variable=libdir zmsetprinter)"
run_example pkg-config "$work/print_settings-pc"

step "example with add_subdirectory, GoogleTest out of reach"
cmake -S "$src/examples" -B "$work/ex-subdir" -G Ninja -DZMSETPRINTER_SOURCE_DIR="$src" \
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/subdir.log" 2>&1 ||
  { cat "$work/subdir.log"; die "add_subdirectory does not configure without GoogleTest"; }
! grep -Eq "Found GTest|find GTest|GTestConfig" "$work/subdir.log" || die "add_subdirectory still looks for GoogleTest"
cmake --build "$work/ex-subdir" -j "$jobs" --target print_settings >/dev/null
run_example add_subdirectory "$work/ex-subdir/print_settings"

step "Debian packages"
debs=("$build"/zmsetprinter_*.deb)
devs=("$build"/zmsetprinter-dev_*.deb)
[[ -f ${debs[0]} && -f ${devs[0]} ]] || die "make package left no .deb in $build"
dpkg-deb -c "${debs[0]}" | awk '{print $6}' >"$work/deb.list"
dpkg-deb -c "${devs[0]}" | awk '{print $6}' >"$work/dev.list"
for f in ./usr/bin/zmsetprinter ./usr/bin/zmsetprinter-dialogs ./usr/bin/zmdemo \
         ./usr/share/zmsetprinter/printers.schema.json ./usr/share/zmsetprinter/Test.txt \
         ./usr/share/man/man1/zmsetprinter.1.gz \
         ./usr/share/bash-completion/completions/zmsetprinter \
         ./usr/share/zmsetprinter/translations/zmsetprinter_ja.qm; do
  grep -qx "$f" "$work/deb.list" || die "zmsetprinter package lacks $f"
done
# Libraries in Debian's multiarch folder, as the distribution's own.
multiarch=/usr/lib/$(gcc -print-multiarch)
[[ $multiarch != /usr/lib/ ]] || die "the compiler names no multiarch folder"
for lib in printsys framework component qt; do
  grep -qx ".$multiarch/libzmsetprinter-$lib\.so\.0\.2" "$work/deb.list" ||
    die "zmsetprinter package lacks $multiarch/libzmsetprinter-$lib.so.0.2"
  grep -qx ".$multiarch/libzmsetprinter-$lib\.so" "$work/dev.list" ||
    die "dev package lacks the link $multiarch/libzmsetprinter-$lib.so"
done
for f in pkgconfig/zmsetprinter.pc cmake/zmsetprinter/zmsetprinterConfig.cmake; do
  grep -qx ".$multiarch/$f" "$work/dev.list" || die "dev package lacks $multiarch/$f"
done
! grep -Eq '^\./usr/lib/libzmsetprinter' "$work/deb.list" "$work/dev.list" ||
  die "a library outside the multiarch folder"
for f in include/zmsetprinter/component/zmSetPrinter.h pkgconfig/zmsetprinter.pc \
         cmake/zmsetprinter/zmsetprinterConfig.cmake cmake/zmsetprinter/zmsetprinterTargets.cmake; do
  grep -q "/$f$" "$work/dev.list" || die "dev package lacks $f"
done
! grep -q '/include/' "$work/deb.list" || die "headers in the runtime package"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
for d in libcairo2 libcups2 libqt6widgets6 libqt6printsupport6 qt6-qpa-plugins; do
  [[ $depends == *"$d"* ]] || die "zmsetprinter does not depend on $d: $depends"
done
[[ $(dpkg-deb -f "${devs[0]}" Depends) == *"zmsetprinter (= "* ]] || die "dev package does not depend on zmsetprinter"
dpkg-deb -x "${debs[0]}" "$work/unpacked"
env -u CUPS_SERVER HOME="$work" PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS= \
  "$work/unpacked/usr/bin/zmsetprinter" printers >"$work/printers.out" ||
  die "the packaged zmsetprinter does not run"
grep -q "Office Color MFP" "$work/printers.out" || die "the packaged zmsetprinter lists no printers"
# The packaged man page is the packaged tool's help, and the packaged
# completion works with the packaged tool.
"$src/tests/tools/helpdocs_test.sh" "$work/unpacked/usr/bin/zmsetprinter" \
  "$work/unpacked/usr/share/man/man1/zmsetprinter.1.gz" \
  "$work/unpacked/usr/share/bash-completion/completions/zmsetprinter" >/dev/null ||
  die "the packaged man page or bash completion does not match the packaged tool"
step "all passed (${debs[0]##*/}, ${devs[0]##*/})"
