#!/usr/bin/env bash
# Checks the dynamic section and the exported symbols of a built shared
# library against what hosts link and load against.
#
#   check_elf_library.sh LIBRARY SONAME EXPORTS [NEEDED [RUNPATH]]
#
# EXPORTS is a space-separated list: the defined dynamic symbols must be
# exactly these (the linker's version node aside). NEEDED, when given, must
# be among the DT_NEEDED entries; RUNPATH, when given, must be the DT_RUNPATH
# value. A DT_RPATH entry is always a failure: it would override the host's
# LD_LIBRARY_PATH.
set -euo pipefail
library="$1" soname="$2" exports="$3" needed="${4:-}" runpath="${5:-}"
failed=0
fail() { echo "FAIL: $library: $*"; failed=1; }

dynamic="$(readelf -d "$library")"
actual_soname="$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")"
[ "$actual_soname" = "$soname" ] || fail "SONAME is '$actual_soname', expected '$soname'"

if [ -n "$needed" ]; then
  grep -q "(NEEDED).*\[$needed\]" <<<"$dynamic" || fail "DT_NEEDED lacks $needed"
fi
if [ -n "$runpath" ]; then
  actual_runpath="$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dynamic")"
  [ "$actual_runpath" = "$runpath" ] || fail "RUNPATH is '$actual_runpath', expected '$runpath'"
fi
grep -q "(RPATH)" <<<"$dynamic" && fail "has a DT_RPATH entry"

# Defined symbols of the dynamic table, without the version-node names.
actual_exports="$(nm -D --defined-only "$library" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort -u)"
expected_exports="$(tr ' ' '\n' <<<"$exports" | sed '/^$/d' | sort -u)"
if [ "$actual_exports" != "$expected_exports" ]; then
  fail "exports differ (< expected, > actual):"
  diff <(echo "$expected_exports") <(echo "$actual_exports") || true
fi

[ "$failed" -eq 0 ] && echo "ok: $library"
exit "$failed"
