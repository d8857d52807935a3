#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build, each in its own folder of fuzz-out/
# (new corpus entries, crash/leak/timeout inputs and the log), seeded from
# fuzz/corpus/<name>/ and with fuzz/<name>.dict.
#
#   fuzz/run.sh BUILD_DIR SECONDS name...      e.g. fuzz/run.sh build-fuzz 600 seratodb crate qdx
# Targets given together run at the same time; the script waits for all.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
SECONDS_TO_RUN="$2"
shift 2

pids=()
for name in "$@"; do
  out="$ROOT/fuzz-out/$name"
  mkdir -p "$out/corpus" "$out/artifacts"
  args=(-max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -timeout=10
        -print_final_stats=1 -artifact_prefix="$out/artifacts/")
  if [ -f "$ROOT/fuzz/$name.dict" ]; then args+=(-dict="$ROOT/fuzz/$name.dict"); fi
  ( cd "$out" && exec "$BUILD/fuzz/fuzz_$name" "${args[@]}" "$out/corpus" "$ROOT/fuzz/corpus/$name" \
      >"$out/log.txt" 2>&1 ) &
  pids+=($!)
  echo "fuzz_$name: pid $! log $out/log.txt"
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
