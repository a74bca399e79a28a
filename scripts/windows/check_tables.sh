#!/usr/bin/env bash
# Checks the export and import tables of the cross-built DLLs with objdump:
#
#   bash scripts/windows/check_tables.sh [BUILD_DIR]     (default: build-win/)
#
# qx_avatar_rc_entry.dll must export exactly its five functions, undecorated,
# and import from exactly QX3DAvatar.dll (the five renderer functions),
# KERNEL32.dll (among others GetCurrentProcess and K32EmptyWorkingSet) and
# the C runtime msvcrt.dll: no C++ runtime, libgcc or winpthread DLL. The
# stand-in renderer QX3DAvatar.dll (left out only with
# QX_WINDOWS_STAND_IN_RENDERER=OFF) must export exactly the five renderer
# functions, undecorated, and import only system DLLs: KERNEL32.dll,
# msvcrt.dll and, drawing, OPENGL32.dll, GDI32.dll and USER32.dll;
# the recording double must export the five and need no MinGW runtime DLL;
# avatar_host.exe must import system DLLs only (KERNEL32.dll, msvcrt.dll,
# SHELL32.dll): it loads qx_avatar_rc_entry.dll at run time with LoadLibraryW.
# Prints every difference and fails when there is one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build-win}" && pwd)"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
failures=0

# The exported names, one a line, sorted.
exports_of() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
    inside && /^[[:space:]]*$/ { inside = 0 }
    inside { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }' | sort
}

# The DLL's own name in its export directory.
export_name_of() {
  "$objdump" -p "$1" | awk '/^Name[[:space:]]/ { print $3; exit }'
}

# The imported DLL names, one a line, sorted.
imported_dlls_of() {
  "$objdump" -p "$1" | sed -n -e 's/^[[:space:]]*DLL Name: //p' | sort -u
}

# The functions imported from one DLL, one a line, sorted.
imports_from() {
  "$objdump" -p "$1" | awk -v dll="$2" '
    /^[[:space:]]*DLL Name: / { name = $0; sub(/^[[:space:]]*DLL Name: /, "", name); inside = (name == dll); next }
    inside && /^[[:space:]]*$/ { inside = 0 }
    inside && /Hint\/Ord/ { next }
    inside && NF >= 3 { print $3 }' | sort -u
}

expect_same() {  # what, expected lines, actual lines
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed -n -e 's/^</  missing:/p' -e 's/^>/  unexpected:/p'  || true
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

expect_contains() {  # what, needed lines, actual lines
  local missing
  missing=$(comm -23 <(printf '%s\n' "$2" | sort -u) <(printf '%s\n' "$3" | sort -u))
  if [ -n "$missing" ]; then
    echo "FAIL: $1"
    printf '  missing: %s\n' $missing
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

entry_exports=$(printf '%s\n' QXAvatarEntryDoProcess QXAvatarEntryInit QXAvatarEntrySetLogCallback \
  QXAvatarEntryUninit QXAvatarEntryUpdateRuntimeParam | sort)
renderer_functions=$(printf '%s\n' qx_avatar3d_create_handle qx_avatar3d_destroy_handle \
  qx_avatar3d_load_asset qx_avatar3d_render qx_avatar3d_set_log_callback | sort)
mingw_runtime_dlls='^(libstdc\+\+-6|libgcc_s_seh-1|libwinpthread-1)\.dll$'

entry="$build/bin/qx_avatar_rc_entry.dll"
[ -f "$entry" ] || { echo "check_tables.sh: no $entry" >&2; exit 1; }
echo "== $entry"
expect_same "names itself qx_avatar_rc_entry.dll" qx_avatar_rc_entry.dll "$(export_name_of "$entry")"
expect_same "exports exactly the five entry functions" "$entry_exports" "$(exports_of "$entry")"
expect_same "imports from QX3DAvatar.dll, KERNEL32.dll and msvcrt.dll only" \
  "$(printf '%s\n' KERNEL32.dll QX3DAvatar.dll msvcrt.dll | sort)" "$(imported_dlls_of "$entry")"
expect_same "imports the five renderer functions from QX3DAvatar.dll" \
  "$renderer_functions" "$(imports_from "$entry" QX3DAvatar.dll)"
expect_contains "imports GetCurrentProcess and K32EmptyWorkingSet from KERNEL32.dll" \
  "$(printf '%s\n' GetCurrentProcess K32EmptyWorkingSet)" "$(imports_from "$entry" KERNEL32.dll)"

renderer="$build/bin/QX3DAvatar.dll"
if [ "${QX_WINDOWS_STAND_IN_RENDERER:-ON}" != OFF ]; then
  [ -f "$renderer" ] || { echo "check_tables.sh: no $renderer" >&2; exit 1; }
  echo "== $renderer"
  expect_same "names itself QX3DAvatar.dll" QX3DAvatar.dll "$(export_name_of "$renderer")"
  expect_same "exports exactly the five renderer functions" "$renderer_functions" "$(exports_of "$renderer")"
  # The drawing build needs Windows' OpenGL (opengl32.dll) and what its
  # hidden windows take (GDI32.dll, USER32.dll); the non-drawing one
  # (QX_WINDOWS_DRAWING=OFF) nothing beyond the C runtime.
  if [ "${QX_WINDOWS_DRAWING:-ON}" != OFF ]; then
    expect_same "imports from KERNEL32.dll, msvcrt.dll, OPENGL32.dll, GDI32.dll and USER32.dll only" \
      "$(printf '%s\n' GDI32.dll KERNEL32.dll OPENGL32.dll USER32.dll msvcrt.dll | sort)" \
      "$(imported_dlls_of "$renderer")"
  else
    expect_same "imports from KERNEL32.dll and msvcrt.dll only" \
      "$(printf '%s\n' KERNEL32.dll msvcrt.dll | sort)" "$(imported_dlls_of "$renderer")"
  fi
fi

double="$build/tests/with_double/QX3DAvatar.dll"
if [ -f "$double" ]; then
  echo "== $double"
  expect_same "names itself QX3DAvatar.dll" QX3DAvatar.dll "$(export_name_of "$double")"
  expect_contains "exports the five renderer functions" "$renderer_functions" "$(exports_of "$double")"
  runtime=$(imported_dlls_of "$double" | grep -i -E "$mingw_runtime_dlls" || true)
  expect_same "needs no MinGW runtime DLL" "" "$runtime"
fi

host="$build/bin/avatar_host.exe"
if [ -f "$host" ]; then
  echo "== $host"
  expect_same "imports from KERNEL32.dll, msvcrt.dll and SHELL32.dll only (the entry DLL at run time)" \
    "$(printf '%s\n' KERNEL32.dll SHELL32.dll msvcrt.dll | sort)" "$(imported_dlls_of "$host")"
  expect_contains "loads libraries and resolves functions at run time" \
    "$(printf '%s\n' GetProcAddress LoadLibraryExW)" "$(imports_from "$host" KERNEL32.dll)"
fi

if [ "$failures" -ne 0 ]; then
  echo "check_tables.sh: $failures check(s) failed" >&2
  exit 1
fi
