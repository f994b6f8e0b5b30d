#!/usr/bin/env bash
# The maximise button's tooltip under a real window manager (openbox, in
# this suite's own Xvfb: the other window suites run with none). The pointer
# rests on the button of the onboarding's bar until the web view's native
# tooltip shows "Agrandir"; the window is then maximised with the pointer
# left there, and the button says "Niveau inférieur". The tooltip with the
# old text must not stay on screen: hidden, or shown again with the new text
# (a wider one) after a move, is right. Maximised twice: by a click on the
# button (whose press already hides GTK's tooltip), then by the window
# manager itself, as its shortcut or a pager does, with no press at all.
# Usage: window_tooltip_test.sh <ombrel executable>
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${OMBREL_IN_XVFB:-}" ]]; then
  export OMBREL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$@"
fi
work=$(mktemp -d)
pid=
wm=
trap 'stop_and_remove "$work" $pid $wm' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work
input() { python3 "$here/x11_input.py" "$@"; }
. "$here/window_lib.sh"

openbox --sm-disable > "$work/wm-out" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | holds 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | holds 'window id' || { echo "openbox n'a pas démarré" >&2; cat "$work/wm-out" >&2; exit 1; }

# The window's right edge on the screen's: the maximised window's button is
# where the unmaximised one was, under the pointer still.
mkdir -p "$work/data"
printf '{"x":40,"y":0,"width":1360,"height":840,"maximized":false}\n' > "$work/data/window-state.json"
OMBREL_DATA_DIR=$work/data "$program" > "$work/out" 2> "$work/err" &
pid=$!
await_window 200 0.3 "fenêtre introuvable"
geometry() { window_geometry "$window"; }
# The onboarding's bar, with its buttons, once drawn.
drawn=
for _ in $(seq 1 200); do
  sleep 0.3
  still_running
  read -r x y w _ < <(geometry)
  import -window root "$work/shot.png"
  s=$(convert "$work/shot.png" -crop "$((w - 140))x30+$((x + w - 140))+$y" +repage -format '%[fx:standard_deviation]' info:)
  if awk -v s="$s" 'BEGIN { exit !(s > 0.01) }'; then drawn=1; break; fi
done
[[ -n "$drawn" ]] || { echo "la barre de l'accueil n'est pas dessinée" >&2; cat "$work/err" >&2; exit 1; }
sleep 1
maximized() { xprop -id "$window" _NET_WM_STATE | holds '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT'; }
if maximized; then echo "la fenêtre s'ouvre déjà agrandie" >&2; exit 1; fi

# The tooltips shown, one a line: "<id> <width>x<height>". GTK's tooltips are
# popups straight on the root window, typed as tooltips.
tooltips() {
  xwininfo -root -children | awk '/\("ombrel" "Ombrel"\)/ { print $1 }' | while read -r id; do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | holds _NET_WM_WINDOW_TYPE_TOOLTIP || continue
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '/Map State/ {m=$NF} /^ *Width/ {w=$NF} /^ *Height/ {h=$NF}
      END { if (m == "IsViewable") print id, w "x" h }'
  done
}

# Rests on the maximise button (the middle of the three 46 px buttons) until
# its tooltip shows, and prints that tooltip's size; a few small moves wake the
# tooltip's timer.
show_tooltip() {
  local x y w shown=
  read -r x y w _ < <(geometry)
  [[ $((x + w)) == 1400 && $y == 0 ]] || { echo "fenêtre à $(geometry) au lieu de 40 0 1360 840" >&2; exit 1; }
  for _ in $(seq 1 5); do
    input move $((x + w - 72)) $((y + 15))
    sleep 0.1
    input move $((x + w - 69)) $((y + 15))
    for _ in $(seq 1 20); do
      sleep 0.2
      shown=$(tooltips | head -n1)
      [[ -n "$shown" ]] && { echo "${shown#* }"; return; }
    done
  done
  echo "l'infobulle du bouton d'agrandissement n'est pas apparue" >&2
  exit 1
}
wait_state() {  # <maximized|restored> <what was done>
  for _ in $(seq 1 50); do
    if maximized; then [[ $1 == maximized ]] && return; else [[ $1 == restored ]] && return; fi
    sleep 0.2
  done
  echo "$2 : fenêtre non $1" >&2; xprop -id "$window" _NET_WM_STATE >&2; exit 1
}
# Once the page has heard of the new state and the tooltip's own delays are
# past, with the pointer where it was: no tooltip of the old size shows.
expect_gone() {  # <old tooltip size> <what was done>
  sleep 2
  still_running
  local id size
  for _ in $(seq 1 5); do
    while read -r id size; do
      [[ -n "$id" && $size == "$1" ]] && { echo "$2 : l'infobulle « Agrandir » ($size) reste" >&2; exit 1; }
    done < <(tooltips)
    sleep 0.3
  done
}

# 1. A click on the button, the pointer left there.
old=$(show_tooltip)
input click-here
wait_state maximized "clic sur « Agrandir »"
read -r mx my mw mh < <(geometry)
[[ "$mx $my $mw $mh" == "0 0 1400 900" ]] ||
  { echo "fenêtre agrandie à $mx $my $mw $mh au lieu de 0 0 1400 900" >&2; exit 1; }
expect_gone "$old" "clic sur « Agrandir »"
# The same button, "Niveau inférieur" now, brings the window back.
input click-here
wait_state restored "clic sur « Niveau inférieur »"

# 2. The window manager maximises the window (its shortcut, a pager) while
# the pointer rests on the button and the tooltip shows: no press hides it
# first.
old=$(show_tooltip)
input maximize "$window"
wait_state maximized "agrandissement par le gestionnaire de fenêtres"
expect_gone "$old" "agrandissement par le gestionnaire de fenêtres"
# A move shows the button's tooltip again, with its new text.
new=$(show_tooltip)
[[ $new != "$old" ]] || { echo "après un mouvement, l'infobulle dit encore « Agrandir » ($new)" >&2; exit 1; }
echo "infobulle de « Agrandir » ($old) partie après l'agrandissement, par le bouton comme par le gestionnaire de fenêtres ; « Niveau inférieur » ($new) au mouvement suivant"
