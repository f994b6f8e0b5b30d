# What the window suites share, sourced once they have set $work (with the
# program's out and err files) and start the program as $pid.

# The program's main window, or nothing while it has none.
ombrel_window() {
  xwininfo -root -tree | awk '/"Ombrel": \("ombrel" "Ombrel"\)/ && !found { print $1; found = 1 }'
}

# "x y width height" of a window on the screen.
window_geometry() {  # <window id>
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x, y, w, h}'
}

# The started program must still run; one that ended by itself says why.
still_running() {
  kill -0 "$pid" 2>/dev/null && return 0
  local code=0
  wait "$pid" || code=$?
  echo "le programme s'est arrêté (code $code)" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
}
