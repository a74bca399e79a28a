# Sourced by the scripts that run programs under Wine: finds wine64 and its
# wineserver, starts a virtual X display (Xvfb) for Wine's windows and
# OpenGL, makes a fresh prefix in a temporary folder ($scratch, removed on
# exit with the prefix's wineserver and the display stopped), gives Wine the
# locale C.UTF-8 and silences its own output.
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
# No Mono or Gecko installers.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

xvfb_pid=""
finish() {
  # Stops this prefix's wineserver (and so its processes), then the virtual
  # display, then drops the prefix.
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 143' TERM INT

# A virtual display of its own: the renderer draws through WGL, whose
# contexts live on (hidden) windows, and Wine makes windows and OpenGL
# contexts only on an X display (GLX, Mesa's llvmpipe). Xvfb picks a free
# display number and writes it to the pipe (-displayfd), so runs side by
# side never collide; QX_WINE_NO_DISPLAY=1 runs without one.
if [ "${QX_WINE_NO_DISPLAY:-0}" != 1 ]; then
  command -v Xvfb >/dev/null || { echo "wine_prefix.sh: no Xvfb (Debian package xvfb)" >&2; exit 1; }
  mkfifo "$scratch/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/displayfd" \
    >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display_number=""
  read -r -t 60 display_number <"$scratch/displayfd" || true
  if [ -z "$display_number" ]; then
    echo "wine_prefix.sh: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$display_number"
  echo "== virtual display $DISPLAY (Xvfb pid $xvfb_pid)"
fi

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
