#!/bin/sh
# SPDX-License-Identifier: MIT
# The door author's guide holds, as a door author would follow it: the files its code blocks
# name ("```cpp app/hello/main.cpp") are written out of this tree, built against the kit as
# `make install` leaves it, and their tests run; the door is also built with pkg-config alone.
#   guide_example.sh <build dir> <guide> <work dir> <C++ compiler>
set -eu
build=$1
guide=$2
work=$3
cxx=$4

rm -rf "$work"
mkdir -p "$work/src"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"

# Every fenced block whose info string names a file after the language.
awk -v dir="$work/src" '
  /^```[a-z]+ [^ ]+$/ { file = dir "/" $2; sub(/\/[^\/]*$/, "", file); system("mkdir -p \"" file "\"");
                        out = dir "/" $2; printf "" > out; next }
  /^```/ && out != "" { close(out); out = ""; next }
  out != "" { print >> out }
' "$guide"
for f in CMakeLists.txt app/hello/main.cpp app/hello/hello.cpp app/hello/hello.h tests/hello_test.cpp; do
  [ -s "$work/src/$f" ] || { echo "the guide has no $f"; exit 1; }
done

cmake -S "$work/src" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log"
cmake --build "$work/build" -j3
ctest --test-dir "$work/build" --output-on-failure

cd "$work/src"
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cxx" $(pkg-config --cflags torvex) -I. app/hello/hello.cpp app/hello/main.cpp -o "$work/hello-pc" \
  $(pkg-config --libs --static torvex)
"$work/hello-pc" -? </dev/null >"$work/help.txt" 2>&1 || true
grep -q "Valid command line switches" "$work/help.txt"
echo "the guide's door builds and passes its tests out of the tree"
