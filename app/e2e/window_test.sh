#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh data directory: the window
# loads the page, the page asks the native side `should_show_onboarding`
# through the bridge and, answered "true", shows the onboarding; a
# screenshot is taken. With the onboarding marked done in preferences.json the
# same page shows the (still empty) workspace instead: what the page shows
# follows the command's answer. A second launch hands over to the first.
# With a workspace to reopen (made through ombrel-loopback on the same data
# directory), the window has no frame of its own and the page's title bar
# runs it: dragging the bar moves it, its border resizes it, the page's
# buttons ask to minimise and maximise (requests to the window manager,
# listened to, as Xvfb runs none) and close it: with no tray to come back
# from, the close quits. The next start opens the window where it was left
# and at its size; a place kept from a larger screen is brought back onto
# this one. The page's console lines come out on stderr as the program's
# log lines.
# Usage: window_test.sh <ombrel executable> <screenshot path> <ombrel-loopback executable>
set -euo pipefail
program=$1
shot=$2
loopback=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/window_lib.sh"
in_own_xvfb 1400x900 "$0" "$@"
work=$(mktemp -d)
pid=
helper=
trap 'stop_and_remove "$work" $pid $helper' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work

# The spread of colours inside the window (or the part given): 0 for a
# blank page.
spread() {  # <screenshot path> [<crop geometry>]
  import -window root "$1"
  convert "$1" -crop "${2:-1300x800+0+0}" +repage -format '%[fx:standard_deviation]' info:
}

start() {  # <data dir>
  OMBREL_DATA_DIR=$1 "$program" > "$work/out" 2> "$work/err" &
  pid=$!
}


# 1. Fresh install: the onboarding appears.
start "$work/fresh"
shown=
for _ in $(seq 1 300); do
  sleep 0.3
  still_running
  s=$(spread "$shot")
  if awk -v s="$s" 'BEGIN { exit !(s > 0.02) }'; then shown=1; break; fi
done
[[ -n "$shown" ]] || { echo "la page n'a rien montré" >&2; cat "$work/err" >&2; exit 1; }
sleep 1
spread "$shot" > /dev/null
if grep -q "question du premier démarrage sans réponse" "$work/err"; then
  echo "should_show_onboarding sans réponse" >&2; exit 1
fi
grep -q '"onboarding_completed": false' "$work/fresh/preferences.json"
# The spell checker is started once the page is up, before any key: started by
# the first key typed into a page, it held that key (the program loads its
# providers while the page waits for the program).
if compgen -G "/usr/lib/*/enchant-2/*.so" > /dev/null; then
  grep -q "/enchant-2/" "/proc/$pid/maps" || { echo "correcteur orthographique pas chargé avant la première touche" >&2; exit 1; }
fi
[[ -f "$work/fresh/app.db" ]] || { echo "app.db absent après le premier démarrage" >&2; exit 1; }

# A second launch hands over to the running instance and ends at once.
code=0
OMBREL_DATA_DIR=$work/fresh timeout 10 "$program" > /dev/null 2> "$work/second-err" || code=$?
[[ $code == 0 ]] || { echo "second lancement : code $code" >&2; cat "$work/second-err" >&2; exit 1; }
still_running
# The onboarding draws the window's own buttons too: its "Fermer", at the
# top right, closes the frameless window (and, with no tray here, quits).
onboarding=$(ombrel_window)
[[ -n "$onboarding" ]] || { echo "fenêtre de l'accueil introuvable" >&2; exit 1; }
read -r ox oy ow _ < <(window_geometry "$onboarding")
python3 "$here/x11_input.py" click $((ox + ow - 23)) $((oy + 15))
ended=
for _ in $(seq 1 50); do
  sleep 0.2
  if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
done
[[ -n "$ended" ]] || { echo "« Fermer » de l'accueil n'a pas fermé la fenêtre" >&2; exit 1; }
wait "$pid" || true; pid=

# 2. Onboarding done: the page goes straight to the workspace screen, whose
# title bar (drawn along the window's top) the onboarding covers.
onboarded_data "$work/done"
# A place kept from a larger screen, far off this one: the window opens
# inside the screen, at most its size.
printf '{"x":5000,"y":4000,"width":3000,"height":2000,"maximized":false}\n' > "$work/done/window-state.json"
# The update check goes through a proxy that refuses it: its failure is a
# console line of the page that this start can count on.
https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 http_proxy=http://127.0.0.1:9 \
  no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost start "$work/done"
# A loaded machine may take long to draw the page: wait for the bar, not a
# fixed time.
drawn=
for _ in $(seq 1 200); do
  sleep 0.3
  still_running
  s=$(spread "$work/done.png" 1360x30+0+0)
  if awk -v s="$s" 'BEGIN { exit !(s > 0.01) }'; then drawn=1; break; fi
done
[[ -n "$drawn" ]] || { echo "l'accueil est montré malgré la réponse false ($s)" >&2; cat "$work/err" >&2; exit 1; }
still_running
# Without a GPU's render node (Xvfb here, most often) the web view draws
# without WebKit's shared buffers, whose software copy stalls every frame:
# the web process the window started was told so.
if ! compgen -G '/dev/dri/renderD*' > /dev/null; then
  web=$(pgrep -P "$pid" -f WebKitWebProcess | head -1)
  [[ -n "$web" ]] || { echo "processus web de la fenêtre introuvable" >&2; exit 1; }
  tr '\0' '\n' < "/proc/$web/environ" | holds -x 'WEBKIT_DISABLE_DMABUF_RENDERER=1' ||
    { echo "sans nœud de rendu, la fenêtre dessine encore avec les tampons partagés" >&2; exit 1; }
fi
# The page's console lines are the program's log lines: on stderr, with its
# prefix, and none left bare on stdout.
said=
for _ in $(seq 1 100); do
  grep -q '^\[ombrel\] page, avertissement : \[updates\] vérification de mise à jour impossible' "$work/err" && { said=1; break; }
  sleep 0.3
done
placed=$(ombrel_window)
read -r px py pw ph < <(window_geometry "$placed")
[[ "$px $py $pw $ph" == "0 0 1400 900" ]] || { echo "place gardée hors de l'écran : $px $py $pw $ph au lieu de 0 0 1400 900" >&2; exit 1; }
[[ -n "$said" ]] || { echo "ligne de console de la page absente de stderr, ou sans préfixe" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
if grep -q 'CONSOLE' "$work/out" "$work/err"; then
  echo "ligne de console de la page écrite telle quelle" >&2; cat "$work/out" >&2; exit 1
fi
kill "$pid"; wait "$pid" || true; pid=

# 3. A data directory that cannot hold app.db stops the start with its text.
touch "$work/plain"
code=0
OMBREL_DATA_DIR=$work/plain/data timeout 30 "$program" > /dev/null 2> "$work/err" || code=$?
[[ $code == 1 ]] || { echo "code de sortie $code au lieu de 1" >&2; cat "$work/err" >&2; exit 1; }
grep -q '^Failed to setup app: ' "$work/err" || { echo "message d'échec absent" >&2; cat "$work/err" >&2; exit 1; }

# 4. The frameless window and the page's title bar.
bar=$work/bar
onboarded_data "$bar"
start_loopback "$bar"
id=$(call create_local_workspace '{"name":"Mon espace"}' | id_of)
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Mon espace\"}" > /dev/null
# Something in the trash, for the native confirmation of section 5.
trashed=$(call create_object '{"object":{"object_type_id":"page","name":"Éphémère"}}' | id_of)
call delete_object "{\"id\":\"$trashed\",\"deletedBy\":\"p\"}" > /dev/null
kill "$pid"; wait "$pid" || true; pid=

start "$bar"
await_window 100 0.3 "fenêtre « main » introuvable"
shown=
for _ in $(seq 1 100); do
  sleep 0.3
  s=$(spread "$work/bar.png")
  if awk -v s="$s" 'BEGIN { exit !(s > 0.02) }'; then shown=1; break; fi
done
[[ -n "$shown" ]] || { echo "l'espace rouvert n'est pas montré" >&2; cat "$work/err" >&2; exit 1; }
sleep 1

# No frame: the decorations hint is set, and says none.
hints=$(xprop -id "$window" _MOTIF_WM_HINTS)
[[ $hints == *"= 0x2, 0x0,"* ]] || { echo "la fenêtre garde un cadre : $hints" >&2; exit 1; }

geometry() { window_geometry "$window"; }
expect_geometry() {  # <what> <expected "x y width height">
  local now
  now=$(geometry)
  [[ $now == "$2" ]] || { echo "$1 : géométrie $now au lieu de $2" >&2; exit 1; }
}
input() { python3 "$here/x11_input.py" "$@"; }

read -r x y w h < <(geometry)
# Dragging the bar's empty middle moves the window.
input drag $((x + w / 2)) $((y + 15)) 30 40
sleep 0.5
expect_geometry "déplacement par la barre" "$((x + 30)) $((y + 40)) $w $h"
read -r x y w h < <(geometry)
# Its right border resizes it.
input drag $((x + w - 2)) $((y + h / 2)) -100 0
sleep 0.5
expect_geometry "redimensionnement par le bord" "$x $y $((w - 100)) $h"
read -r x y w h < <(geometry)

input listen > "$work/wm" &
helper=$!
for _ in $(seq 1 50); do grep -q listening "$work/wm" && break; sleep 0.1; done
# The buttons, 46 px each at the bar's right end: minimise, maximise, close.
input click $((x + w - 115)) $((y + 15))
input click $((x + w - 69)) $((y + 15))
for _ in $(seq 1 50); do grep -q iconify "$work/wm" && grep -q MAXIMIZED "$work/wm" && break; sleep 0.2; done
grep -qx 'iconify' "$work/wm" || { echo "« Réduire » n'a rien demandé" >&2; cat "$work/wm" >&2; exit 1; }
grep -qx 'state add _NET_WM_STATE_MAXIMIZED_VERT _NET_WM_STATE_MAXIMIZED_HORZ' "$work/wm" ||
  { echo "« Agrandir » n'a rien demandé" >&2; cat "$work/wm" >&2; exit 1; }
kill "$helper"; wait "$helper" || true; helper=
# Xvfb has no tray to bring a hidden window back from (no session bus, no
# StatusNotifierWatcher): "Fermer" then quits instead of hiding the window
# for good, and the program ends by itself with code 0.
input click $((x + w - 23)) $((y + 15))
ended=
for _ in $(seq 1 50); do
  sleep 0.2
  if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
done
[[ -n "$ended" ]] || { echo "« Fermer » sans zone de notification n'a pas quitté le programme" >&2; exit 1; }
code=0
wait "$pid" || code=$?
pid=
[[ $code == 0 ]] || { echo "« Fermer » : code de sortie $code au lieu de 0" >&2; cat "$work/err" >&2; exit 1; }

# 5. "Vider la corbeille" asks through the native dialog, whose Cancel
# (the default answer) leaves the trash as it was.
start "$bar"
await_window 100 0.3 "fenêtre « main » introuvable (corbeille)"
shown=
for _ in $(seq 1 100); do
  sleep 0.3
  s=$(spread "$work/trash.png")
  if awk -v s="$s" 'BEGIN { exit !(s > 0.02) }'; then shown=1; break; fi
done
[[ -n "$shown" ]] || { echo "l'espace n'est pas montré (corbeille)" >&2; cat "$work/err" >&2; exit 1; }
sleep 1
# The window opens where it was moved and at the size it was given before
# the last close.
expect_geometry "place gardée d'un démarrage à l'autre" "$x $y $w $h"
read -r x y w h < <(geometry)
# The sidebar's "Corbeille", then the trash screen's button at its top right;
# both again while no confirmation shows (a loaded machine may still be
# drawing the sidebar at the first click).
dialog=
for _ in $(seq 1 20); do
  input click $((x + 71)) $((y + 93))
  sleep 1
  input click $((x + w - 103)) $((y + 116))
  for _ in $(seq 1 10); do
    sleep 0.3
    dialog=$(xwininfo -root -tree | awk '/"Vider la corbeille": \(/ && !found { print $1; found = 1 }')
    [[ -n "$dialog" ]] && break 2
  done
done
[[ -n "$dialog" ]] || { echo "la confirmation native de « Vider la corbeille » n'est pas apparue" >&2; cat "$work/err" >&2; exit 1; }
for _ in $(seq 1 20); do xwininfo -id "$dialog" | holds 'Map State: IsViewable' && break; sleep 0.2; done
sleep 0.5
import -window root "${shot%.png}-trash-dialog.png"
# Its two buttons share the bottom row, Cancel on the left. The dialog may
# still be taking its size on a loaded machine: its box is read again before
# each try.
dialog_box() { window_geometry "$dialog" 2>/dev/null; }
gone=
for _ in $(seq 1 5); do
  read -r dx dy dw dh < <(dialog_box)
  [[ -n "$dh" ]] && input click $((dx + dw / 4)) $((dy + dh - 18))
  for _ in $(seq 1 15); do
    sleep 0.2
    xwininfo -root -tree | holds '"Vider la corbeille": (' || { gone=1; break 2; }
  done
done
[[ -n "$gone" ]] || { echo "« Annuler » n'a pas fermé la confirmation" >&2; exit 1; }
sleep 1
still_running
kill "$pid"; wait "$pid" || true; pid=
start_loopback "$bar"
call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"Mon espace\"}" > /dev/null
left=$(call list_trash_entries '{}' | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
[[ $left == 1 ]] || { echo "après « Annuler », la corbeille compte $left éléments au lieu de 1" >&2; exit 1; }
kill "$pid"; wait "$pid" || true; pid=

echo "fenêtre chargée, réponse de la commande montrée, barre de la page sans cadre natif, capture $shot"
