#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh data directory: the window
# loads the page, the page asks the native side `should_show_onboarding`
# through the bridge and, answered "true", shows the onboarding; a
# screenshot is taken. With the onboarding marked done in preferences.json the
# same page shows the (still empty) workspace instead: what the page shows
# follows the command's answer. A second launch hands over to the first.
# Usage: window_test.sh <ombrel executable> <screenshot path>
set -euo pipefail
program=$1
shot=$2
# The program is started several times on one X server. Left to its default,
# the server resets whenever its last client leaves, and a program connecting
# during that reset cannot open the display and ends at once: -noreset keeps
# the server as it is between the starts.
if [[ -z "${OMBREL_IN_XVFB:-}" ]]; then
  export OMBREL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1400x900x24 -noreset" "$0" "$@"
fi
work=$(mktemp -d)
pid=
trap 'if [[ -n "$pid" ]]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work

# The spread of colours inside the window: 0 for a blank page.
spread() {
  import -window root "$1"
  convert "$1" -crop 1300x800+0+0 +repage -format '%[fx:standard_deviation]' info:
}

start() {  # <data dir>
  OMBREL_DATA_DIR=$1 "$program" > "$work/out" 2> "$work/err" &
  pid=$!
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
[[ -f "$work/fresh/app.db" ]] || { echo "app.db absent après le premier démarrage" >&2; exit 1; }

# A second launch hands over to the running instance and ends at once.
code=0
OMBREL_DATA_DIR=$work/fresh timeout 10 "$program" > /dev/null 2> "$work/second-err" || code=$?
[[ $code == 0 ]] || { echo "second lancement : code $code" >&2; cat "$work/second-err" >&2; exit 1; }
still_running
kill "$pid"; wait "$pid" || true; pid=

# 2. Onboarding done: the page goes straight to the workspace screen.
mkdir -p "$work/done"
printf '{"profile":{"name":"Testeuse","email":""},"onboarding_completed":true}' > "$work/done/preferences.json"
start "$work/done"
sleep 6
s=$(spread "$work/done.png")
awk -v s="$s" 'BEGIN { exit !(s < 0.02) }' || { echo "l'accueil est montré malgré la réponse false ($s)" >&2; exit 1; }
still_running
kill "$pid"; wait "$pid" || true; pid=

# 3. A data directory that cannot hold app.db stops the start with its text.
touch "$work/plain"
code=0
OMBREL_DATA_DIR=$work/plain/data timeout 30 "$program" > /dev/null 2> "$work/err" || code=$?
[[ $code == 1 ]] || { echo "code de sortie $code au lieu de 1" >&2; cat "$work/err" >&2; exit 1; }
grep -q '^Failed to setup app: ' "$work/err" || { echo "message d'échec absent" >&2; cat "$work/err" >&2; exit 1; }

echo "fenêtre chargée, réponse de la commande montrée, capture $shot"
