#!/bin/sh
# Runs the agent message fuzz target for a bounded time: run.sh TARGET CORPUS_DIR SEED_DIR SECONDS
# New inputs go to CORPUS_DIR (in the build folder); the committed seeds are only read.
set -eu
mkdir -p "$2"
exec "$1" -dict="$(dirname "$0")/agent_message.dict" -max_total_time="$4" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$2" "$3"
