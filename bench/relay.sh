#!/usr/bin/env bash
# The relay's cost per agent event: process start to exit with the message delivered to a running
# listener, against /bin/true in the same hyperfine run; and the peak resident set of both.
# Usage: bench/relay.sh [BUILD_DIR]   (default build/native; run `make native` first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
relay="$PWD/$build/quillmarch-hook"
listener="$PWD/$build/bench/bench_agent_listener"
[ -x "$relay" ] && [ -x "$listener" ] || { echo "build first: $relay, $listener" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
event="$work/event.json"
printf '%s' '{"session_id":"3f7c2a9e-1b4d-4e8a-9c61-5d2e8f0a7b13","transcript_path":"/home/u/.claude/projects/app/3f7c.jsonl","cwd":"/home/u/src/app","hook_event_name":"Notification","message":"Claude needs your permission to use Bash","notification_type":"permission_prompt"}' >"$event"

"$listener" --serve 600 >"$work/served" &
serve_pid=$!
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/quillmarch-agent-default" ] && break; sleep 0.05; done

mkdir -p bench/results
# This hyperfine has no --input, so the event goes in through `sh -c 'exec ... < event'`: the same
# shell start (then replaced) for the relay and for /bin/true. /bin/true alone is the baseline; the
# relay's own cost is its run minus the shell's share.
hyperfine -N --warmup 200 --runs 3000 --export-json bench/results/relay.json \
  "sh -c 'exec $relay claude < $event'" "sh -c 'exec /bin/true < $event'" "/bin/true"

rss() { /usr/bin/time -v "$@" <"$event" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
relay_kb=$(rss "$relay" claude)
true_kb=$(rss /bin/true)

kill -TERM "$serve_pid" 2>/dev/null || true
wait "$serve_pid" || true
# Warm-up, timed runs and the memory run all delivered their message.
expected=$((200 + 3000 + 1))
echo "events delivered: $(cat "$work/served") of $expected relay runs"
python3 - "$relay_kb" "$true_kb" <<'PY'
import json, sys
runs = [r["median"] for r in json.load(open("bench/results/relay.json"))["results"]]
via_sh_relay, via_sh_true, true_ = runs
relay = via_sh_relay - via_sh_true + true_
rk, tk = int(sys.argv[1]), int(sys.argv[2])
print(f"medians: sh+relay {via_sh_relay*1e3:.3f} ms, sh+/bin/true {via_sh_true*1e3:.3f} ms, /bin/true {true_*1e3:.3f} ms")
print(f"relay per event {relay*1e3:.3f} ms, ratio to /bin/true {relay/true_:.2f}x")
print(f"peak RSS relay {rk} KiB ({rk/1024:.2f} MiB), /bin/true {tk} KiB, ratio {rk/tk:.2f}x")
PY
