# What the window suites share. Sourced first; the functions below that read
# $work (with the program's out and err files) and $pid run once the suite
# has set them.

# Runs the suite again inside an X server of its own, once, at <WxH>. The
# program may be started several times on that server: left to its default,
# the server resets whenever its last client leaves, and a program
# connecting during that reset cannot open the display and ends at once, so
# -noreset keeps it as it is between the starts.
in_own_xvfb() {  # <WxH> "$0" "$@"
  [[ -n "${OMBREL_IN_XVFB:-}" ]] && return 0
  export OMBREL_IN_XVFB=1
  local screen=$1
  shift
  exec xvfb-run -a -s "-screen 0 ${screen}x24 -noreset" "$@"
}

# The suite's end: each process given is stopped and waited for, then the
# folder goes. A program stopped is not yet gone: its last writes (and its
# web processes') can land in the folder while it is being removed, which
# then fails, so the removal is tried again a few times.
stop_and_remove() {  # <folder> [pid…]
  local folder=$1 p
  shift
  for p in "$@"; do kill "$p" 2>/dev/null || true; done
  for p in "$@"; do wait "$p" 2>/dev/null || true; done
  for _ in 1 2 3 4 5; do
    rm -rf "$folder" 2>/dev/null && return 0
    sleep 0.5
  done
  rm -rf "$folder"
}

# Whether the text on stdin has a line grep's <arguments> match. The whole
# text is read: `grep -q` leaves at the first match, and under pipefail the
# writer's broken pipe then made the pipeline fail, read as "no match" (a
# probe's « échec » said early in a long output went unseen).
holds() {  # <grep arguments>
  grep "$@" > /dev/null
}

# A data folder whose preferences skip the first-start onboarding.
onboarded_data() {  # <folder>
  mkdir -p "$1"
  printf '{"profile":{"name":"Testeuse","email":""},"onboarding_completed":true}' > "$1/preferences.json"
}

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

# Waits for the program's main window, <tries> looks <pause> s apart, and
# sets $window; a program that ends meanwhile says why.
await_window() {  # <tries> <pause> <text when it never shows>
  window=
  for _ in $(seq 1 "$1"); do
    sleep "$2"
    still_running
    window=$(ombrel_window)
    [[ -n "$window" ]] && return 0
  done
  echo "$3" >&2
  cat "$work/err" >&2
  exit 1
}

# A fresh home for one window suite: $work, removed at the end with the
# program $pid names, the user's folders inside it, and $data onboarded.
# The start of a suite run as <suite> <ombrel> <ombrel-loopback> [screenshot]:
# those three in $program, $loopback (start_loopback runs it) and $shot, the
# suite again inside its own X server at <WxH>, and its home.
window_suite_start() {  # <WxH> "$@"
  local screen=$1
  shift
  program=$1
  loopback=$2
  shot=${3:-}
  in_own_xvfb "$screen" "$0" "$@"
  window_suite_home
}

window_suite_home() {
  work=$(mktemp -d)
  pid=
  trap 'stop_and_remove "$work" $pid' EXIT
  export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache HOME=$work
  data=$work/data
  onboarded_data "$data"
}

# Starts ombrel-loopback ($loopback) on a data directory as $pid and takes
# its session cookie: `call` then reaches its commands.
start_loopback() {  # <data dir>
  # Emptied here, not by the started program's redirection: that one runs in
  # the child, which may not have run yet when the wait below first reads,
  # and the last program's address would pass for this one's.
  : > "$work/loopback-out"
  : > "$work/loopback-err"
  OMBREL_DATA_DIR=$1 "$loopback" > "$work/loopback-out" 2> "$work/loopback-err" &
  pid=$!
  for _ in $(seq 1 150); do grep -q '^http://' "$work/loopback-out" && break; sleep 0.2; done
  entry=$(grep -m1 '^http://' "$work/loopback-out") ||
    { echo "ombrel-loopback sans adresse" >&2; cat "$work/loopback-err" >&2; exit 1; }
  origin=${entry%%/\?*}
  curl -sf -c "$work/jar" -o /dev/null "$entry"
}

# Runs the window on $data with $work/probe.js until the probe says « fin »,
# takes the screenshot asked for ($shot), prints what the probe said and
# fails on any « échec » line with that sentence; the window still runs as
# $pid, for the caller to read what the probe said and stop it.
run_window_probe() {  # <what the suite checks, for its failure line>
  OMBREL_WINDOW_PROBE=$work/probe.js OMBREL_DATA_DIR=$data "$program" > "$work/out" 2> "$work/err" &
  pid=$!
  await_window 200 0.3 "fenêtre « main » introuvable"
  follow_probe
  if [[ -n "$shot" ]]; then import -window root "$shot"; fi
  [[ -n "$finished" ]] || { echo "la sonde n'a pas fini" >&2; said >&2; exit 1; }
  said | grep -v '^faire ' >&2
  if said | holds '^échec'; then echo "$1 : échec" >&2; exit 1; fi
}

# Starts ombrel-loopback on $data and opens a new local workspace of that
# name, its id in $id.
open_new_workspace() {  # <name>
  start_loopback "$data"
  id=$(call create_local_workspace "{\"name\":\"$1\"}" | id_of)
  call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"$1\"}" > /dev/null
}

call() {  # <command> <JSON arguments>
  curl -sf -b "$work/jar" -H "Origin: $origin" -H 'content-type: application/json' -d "$2" "$origin/ipc/$1"
}

# The "id" of a command's JSON answer.
id_of() {
  python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])'
}

# Once the window is stopped: the workspace <name> ($id) opened again by
# ombrel-loopback, still running as $pid, and the state its file keeps of
# <target> written to $work/state (read with stored_elements).
read_back_after_window() {  # <name> <target>
  kill "$pid"; wait "$pid" || true; pid=
  start_loopback "$data"
  call open_workspace "{\"workspaceId\":\"$id\",\"name\":\"$1\"}" > /dev/null
  call read_preview_state "{\"targetId\":\"$2\"}" > "$work/state"
}

# A board's elements as the workspace's file keeps them, one JSON object by
# id, from the state read_preview_state wrote to <file> (yjs from app/e2e).
stored_elements() {  # <file>
  (cd "$here" && node --input-type=module -e '
import * as Y from "yjs";
import { readFileSync } from "node:fs";
const bytes = readFileSync(process.argv[1]);
if (bytes[0] !== 2) throw new Error("pas d’état gardé");
const doc = new Y.Doc();
Y.applyUpdate(doc, bytes.subarray(1));
console.log(JSON.stringify(doc.getMap("elements").toJSON()));' "$1")
}

# What the probe said on stderr (window_probe.js), one line each.
said() {
  grep -a '\[sonde\]' "$work/err" | sed 's/.*\[sonde\] //'
}

# Gives the probe each set of inputs it asked for ("faire ..." lines) and
# not yet given, each ended by the Pause key it waits for; $given counts the
# sets given so far, from the window's place on the screen ($window).
give_asked_inputs() {
  local asks x y
  mapfile -t asks < <(said | grep '^faire ' || true)
  while (( given < ${#asks[@]} )); do
    read -r x y _ _ < <(window_geometry "$window")
    # shellcheck disable=SC2086  # the probe's words are the steps
    python3 "$here/x11_input.py" do "$x" "$y" ${asks[$given]#faire } key Pause
    given=$((given + 1))
  done
}

# Gives the probe the inputs it asks for until it says « fin », for five
# minutes at the most; sets $finished when it did.
follow_probe() {
  given=0
  finished=
  for _ in $(seq 1 1500); do
    give_asked_inputs
    if said | holds -x fin; then finished=1; return 0; fi
    still_running
    sleep 0.2
  done
}
