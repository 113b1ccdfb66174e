#!/usr/bin/env bash
# Runs the bridge benchmark inside the real app (the benchmark page in the
# WebKitGTK webview) on a virtual display with a private keyring, and prints
# the figures the page left in the secret store.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# IW_APP_BENCH_APP: another build of the benchmark app, to compare two builds in alternating runs.
app=${IW_APP_BENCH_APP:-"$root/build/bench/inkwarden-bench"}
[[ -x $app ]] || { echo "app_bench: $app is missing: build first" >&2; exit 1; }

if [[ -z ${IW_APP_BENCH_INNER:-} ]]; then
  export IW_APP_BENCH_INNER=1
  exec "$root/host/platform/with_keyring.sh" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" "${portal_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 -u "$fd" display || { echo "app_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

native_ms=$("$root/build/bench/iw_pwhash_native")
service="com.inkwarden.bench.$$"
# IW_APP_BENCH_ONLY=ui runs the notes list and editor part alone, over
# generated notes; IW_APP_BENCH_ONLY=importexport the export and the
# Evernote import alone; IW_APP_BENCH_ONLY=store the put of 10,000 notes
# alone, beside its floor (store-after: the 50,000 first, then the 10,000
# over its wipe); IW_APP_BENCH_ONLY=typing only the typed keys;
# IW_APP_BENCH_ONLY=list the list's figures and opening a note, without the typing.
case ${IW_APP_BENCH_ONLY:-} in
  ui | list | importexport | store | store-after | typing)
    printf %s "$IW_APP_BENCH_ONLY" | secret-tool store --label="Inkwarden benchmark" service "$service" account iw.benchOnly.v1
    ;;
esac
# IW_APP_BENCH_AIDS: the typing passes, each over a 2 KB and a 100,000-word
# note, from none, marks (the search's words marked), outline, typewriter and
# all (the three at once); "none,all" unless set. The counts are always on.
if [[ -n ${IW_APP_BENCH_AIDS:-} ]]; then
  printf %s "$IW_APP_BENCH_AIDS" | secret-tool store --label="Inkwarden benchmark" service "$service" account iw.benchAids.v1
fi
# IW_APP_BENCH_TRACE=1 prints, after each typing pass, what its slow keys met (saves, renders, host calls, stalls).
if [[ ${IW_APP_BENCH_TRACE:-} == 1 ]]; then
  printf 1 | secret-tool store --label="Inkwarden benchmark" service "$service" account iw.benchTrace.v1
fi
# IW_APP_BENCH_NOTES=50000 generates that many notes for the parts run alone (10,000 unless set).
if [[ -n ${IW_APP_BENCH_NOTES:-} ]]; then
  printf %s "$IW_APP_BENCH_NOTES" | secret-tool store --label="Inkwarden benchmark" service "$service" account iw.benchNotes.v1
fi

# The Evernote export the import benchmark reads, and a stand-in desktop
# portal whose file chooser picks it and saves into $work/saved: the import
# and the export go through the host's own dialogs, as a user's would.
portal="$root/build/tests/iw_smoke_fake_portal"
[[ -x $portal ]] || { echo "app_bench: $portal is missing: build first" >&2; exit 1; }
"$root/node_modules/.bin/esbuild" "$root/bench/enexExport.ts" --bundle --platform=node --format=esm --log-level=warning \
  --outfile="$work/enexExport.mjs"
node "$work/enexExport.mjs" "$work/Notebook.enex" >/dev/null
mkdir -p "$work/saved"
FAKE_PORTAL_PICK="file://$work/Notebook.enex" FAKE_PORTAL_SAVE_DIR="$work/saved" "$portal" light >"$work/portal.out" 2>/dev/null &
portal_pid=$!
for _ in $(seq 50); do grep -qx ready "$work/portal.out" && break; sleep 0.2; done
grep -qx ready "$work/portal.out" || { echo "app_bench: the stand-in portal did not start" >&2; exit 1; }

# Resident memory in bytes: of the host (the app, under timeout), and of the
# web processes it started.
rss_of() { awk '/^VmRSS:/ { print $2 * 1024 }' "/proc/$1/status" 2>/dev/null || echo 0; }
host_pid() { pgrep -P "$app_pid" | head -n 1; }
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
# The web process runs inside the sandbox (bwrap), a few levels below the host.
web_rss() {
  local host total=0 pid
  host=$(host_pid)
  [[ -n $host ]] || { echo 0; return; }
  for pid in $(descendants "$host"); do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKitWebProces* ]] && total=$((total + $(rss_of "$pid")))
  done
  echo "$total"
}
# The page marks the start and end of a run ("start:NAME", "end:NAME"); the
# peaks of both processes over their figures at the start go to
# $work/memory.txt.
watch_memory() {
  local mark seen="" name="" host base_host=0 base_web=0 peak_host=0 peak_web=0 h w
  while kill -0 "$app_pid" 2>/dev/null; do
    mark=$(secret-tool lookup service "$service" account iw.benchMark.v1 2>/dev/null || true)
    host=$(host_pid)
    if [[ $mark != "$seen" ]]; then
      seen=$mark
      if [[ $mark == start:* && -n $host ]]; then
        name=${mark#start:}
        base_host=$(rss_of "$host") base_web=$(web_rss)
        peak_host=$base_host peak_web=$base_web
      elif [[ $mark == end:* && -n $name ]]; then
        echo "app: memory growth during the $name, peak RSS over the start: web process $(((peak_web - base_web) / 1048576)) MB, host $(((peak_host - base_host) / 1048576)) MB" >>"$work/memory.txt"
        name=""
      fi
    fi
    if [[ -n $name && -n $host ]]; then
      h=$(rss_of "$host") w=$(web_rss)
      ((h > peak_host)) && peak_host=$h
      ((w > peak_web)) && peak_web=$w
    fi
    sleep 0.2
  done
}
# The page asks for keys through a secret ("type:1", "type:2", then "done");
# each time, a click gives the window the keyboard (there is no window
# manager to give it) and xdotool types the page's TYPED_TEXT, one character
# every IW_APP_BENCH_KEY_DELAY_MS: 150 ms is 80 words a minute of five
# characters; 75 ms, a fast typist's 160.
typed="$(printf 'the quick brown fox jumps over the lazy dog and on %.0s' 1 2 3 4)"
key_delay=${IW_APP_BENCH_KEY_DELAY_MS:-150}
type_when_asked() {
  local round=1 asked
  while kill -0 "$app_pid" 2>/dev/null; do
    asked=$(secret-tool lookup service "$service" account iw.benchTyping.v1 2>/dev/null || true)
    [[ $asked == done ]] && return 0
    if [[ $asked == "type:$round" ]]; then
      window=$(xdotool search --onlyvisible --name 'Inkwarden' 2>/dev/null | head -n 1)
      xdotool mousemove --window "$window" 900 500 click 1
      sleep 0.3
      # xdotool waits half of its --delay from one character to the next
      # (it halves it for the press and the release, then sleeps once): the
      # page prints the gaps it saw.
      xdotool type --delay "$((key_delay * 2))" "$typed"
      round=$((round + 1))
    fi
    sleep 0.2
  done
}
# An English locale names the spelling dictionary the checker uses.
LANG=en_US.UTF-8 INKWARDEN_DATA_DIR="$work/data" INKWARDEN_KEYCHAIN_SERVICE="$service" timeout 900 "$app" &
app_pid=$!
type_when_asked &
typer_pid=$!
watch_memory &
watcher_pid=$!
status=0
wait "$app_pid" || status=$?
kill "$typer_pid" 2>/dev/null || true
wait "$watcher_pid" 2>/dev/null || true
((status == 0)) || {
  echo "app_bench: the app ended with status $status" >&2
  exit 1
}
result=$(secret-tool lookup service "$service" account iw.benchResult.v1) || {
  echo "app_bench: the page left no result" >&2
  exit 1
}
# The floor of each store size: the statements the test-host run recorded
# (the same ones the page sends here, its data being seeded), replayed now
# beside this run on the database alone.
node -e '
  const { execFileSync } = require("node:child_process");
  const { existsSync } = require("node:fs");
  const [text, nativeMs, root, keyDelay] = process.argv.slice(1);
  const r = JSON.parse(text);
  if (!r.ok) { console.error("app_bench: the page failed: " + r.text); process.exit(1); }
  console.log(r.text);
  if (r.text.includes("keystroke to paint")) console.log(`app: keys typed ${keyDelay} ms apart (${Math.round(60_000 / keyDelay / 5)} words a minute of five characters)`);
  const native = Number(nativeMs);
  if (r.pwhashMs !== undefined) console.log(`app: the worker hash takes ${(r.pwhashMs / native).toFixed(2)}x native libsodium (${native.toFixed(0)} ms, median of 5)`);
  for (const [notes, seconds] of Object.entries(r.putSeconds ?? {})) {
    const recording = `${root}/build/bench/store-statements-${notes}.jsonl`;
    if (!existsSync(recording)) {
      console.log(`app: no recorded statements for ${notes} notes: run "npm run bench:store" for the floor`);
      continue;
    }
    const floor = JSON.parse(execFileSync(`${root}/build/bench/iw_store_floor`, [recording], { encoding: "utf8" }));
    console.log(`floor: the ${floor.statements} statements of the put of ${notes} notes on the database alone: ` +
      `${floor.sqlSeconds.toFixed(2)} s (processor ${floor.sqlCpuSeconds.toFixed(2)} s; through the host\x27s SQL execution ` +
      `${floor.hostSeconds.toFixed(2)} s, processor ${floor.hostCpuSeconds.toFixed(2)} s); ` +
      `the app takes ${(seconds / floor.sqlSeconds).toFixed(2)}x the floor`);
  }
' "$result" "$native_ms" "$root" "$key_delay"
if [[ -f $work/memory.txt ]]; then cat "$work/memory.txt"; fi
