#!/usr/bin/env bash
# Starts the real program under Xvfb with a fresh data directory, waits until
# the page has called a command through the bridge and shown its answer,
# takes a screenshot, and checks that a second launch hands over to the first.
# Usage: window_test.sh <ombrel executable> <screenshot path>
set -euo pipefail
program=$1
shot=$2
if [[ -z "${OMBREL_IN_XVFB:-}" ]]; then
  export OMBREL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$@"
fi
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export OMBREL_DATA_DIR=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work
mkdir -p "$OMBREL_DATA_DIR"
printf '{"profile":{"name":"Testeuse","email":"t@example.org"},"theme":"nuit-xvfb"}' > "$OMBREL_DATA_DIR/preferences.json"

"$program" > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 1 600); do
  if cat "$work/out" "$work/err" 2>/dev/null | grep -q 'ombrel-page get_preferences .*"theme":"nuit-xvfb"'; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then echo "le programme s'est arrêté" >&2; cat "$work/err" >&2; exit 1; fi
  sleep 0.1
done
cat "$work/out" "$work/err" | grep -q 'ombrel-page get_preferences .*"name":"Testeuse"' || { echo "la page n'a pas montré la réponse" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
sleep 0.5
import -window root "$shot"
# A blank screen has no spread of colours.
spread=$(convert "$shot" -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || { echo "capture vide ($spread)" >&2; exit 1; }

# A second launch hands over to the running instance and ends at once.
timeout 10 "$program" > /dev/null 2>&1
kill -0 "$pid"
echo "fenêtre chargée, commande appelée, capture $shot"
