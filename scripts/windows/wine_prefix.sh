# Sourced by the scripts that run programs under Wine: finds wine64 and its
# wineserver, makes a fresh prefix in a temporary folder ($scratch, removed
# on exit with the prefix's wineserver stopped), gives Wine the locale
# C.UTF-8 and silences its own output.
wine_dir=/usr/lib/wine
wine="$wine_dir/wine64"
wineserver="$wine_dir/wineserver64"
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

# Wine turns the command line into UTF-16 by the Unix locale: without a UTF-8
# one (a fresh machine sets none) a UTF-8 argument such as a folder named
# frames_ü reaches the programs garbled. C.UTF-8 is always there on Debian.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

scratch="$(mktemp -d "${TMPDIR:-/tmp}/qx-wine.XXXXXX")"
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installers, no window system: the tests are console programs.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

finish() {
  # Stops this prefix's wineserver (and so its processes), then drops the prefix.
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 143' TERM INT

echo "== Wine prefix $WINEPREFIX"
timeout 300 "$wine" wineboot --init >/dev/null 2>&1
timeout 60 "$wineserver" -w
# One wineserver for the whole run, kept until finish: without it, programs
# started at the same moment (ctest runs several at once) each start one and
# race, or one connects as the last one's server is shutting down, and the
# loser fails with "wine client error: recvmsg: Connection reset by peer".
# Wine's own background programs (services, devices) start with the first
# program after it and live as long as the server: started here, they hold
# no test's output pipe open.
"$wineserver" -p
timeout 300 "$wine" wineboot </dev/null >/dev/null 2>&1
