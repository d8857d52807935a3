#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build, each in its own folder of fuzz-out/
# (new corpus entries, crash/leak/timeout inputs and the log), seeded from
# fuzz/corpus/<format>/ and with fuzz/<format>.dict, where the format is the
# name without "_file" (fuzz_qdx and fuzz_qdx_file share their seeds).
#
#   fuzz/run.sh BUILD_DIR SECONDS name...      e.g. fuzz/run.sh build-fuzz 600 seratodb crate qdx
# Targets given together run at the same time; the script waits for all.
# FUZZ_JOBS=N runs each target as N processes at once (-jobs=N -workers=N),
# each with its log fuzz-<n>.log in the target's folder.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
SECONDS_TO_RUN="$2"
shift 2

pids=()
for name in "$@"; do
  format="${name%_file}"
  out="$ROOT/fuzz-out/$name"
  mkdir -p "$out/corpus" "$out/artifacts"
  args=(-max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -timeout=10
        -print_final_stats=1 -artifact_prefix="$out/artifacts/")
  if [ -n "${FUZZ_JOBS:-}" ]; then args+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS"); fi
  if [ -f "$ROOT/fuzz/$format.dict" ]; then args+=(-dict="$ROOT/fuzz/$format.dict"); fi
  ( cd "$out" && exec "$BUILD/fuzz/fuzz_$name" "${args[@]}" "$out/corpus" "$ROOT/fuzz/corpus/$format" \
      >"$out/log.txt" 2>&1 ) &
  pids+=($!)
  echo "fuzz_$name: pid $! log $out/log.txt"
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
