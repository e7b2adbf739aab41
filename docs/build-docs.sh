#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the API reference; fails, naming each warning, when Doxygen warns (an undocumented
# public name, a broken reference).
#   build-docs.sh <doxygen or empty> <docs dir>
set -u
doxygen=$1
dir=$2
if [ -z "$doxygen" ] || [ "$doxygen" = DOXYGEN_EXECUTABLE-NOTFOUND ]; then
  echo "doxygen is missing (Debian package doxygen): run scripts/install-deps" >&2
  exit 1
fi
rm -f "$dir/warnings.txt"
"$doxygen" "$dir/Doxyfile" >"$dir/doxygen.log" 2>&1
status=$?
if [ -s "$dir/warnings.txt" ]; then
  cat "$dir/warnings.txt" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$dir/doxygen.log" >&2
  exit "$status"
fi
echo "API reference: $dir/html/index.html"
