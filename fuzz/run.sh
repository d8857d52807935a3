#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build, each in its own folder of fuzz-out/
# (new corpus entries, crash/leak/timeout inputs and the log), seeded from
# fuzz/corpus/<format>/ and with fuzz/<format>.dict, where the format is the
# name without "_file" (fuzz_qdx and fuzz_qdx_file share their seeds).
#
#   fuzz/run.sh BUILD_DIR SECONDS name...      e.g. fuzz/run.sh build-fuzz 600 seratodb crate qdx
#   fuzz/run.sh BUILD_DIR SECONDS all          every target the build holds
# Targets given together run at the same time, or FUZZ_PARALLEL=N at a time
# (the next starts when one ends); the script waits for all, then prints one
# line per target: its exit status, runs, coverage and the inputs it saved
# under artifacts/. It fails when a target failed.
# FUZZ_JOBS=N runs each target as N processes at once (-jobs=N -workers=N),
# each with its log fuzz-<n>.log in the target's folder. FUZZ_RSS_MB sets the
# memory a process may hold before it counts as out of memory (2048).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
SECONDS_TO_RUN="$2"
shift 2

names=("$@")
if [ "${names[*]}" = all ]; then
  names=()
  for binary in "$BUILD"/fuzz/fuzz_*; do
    [ -x "$binary" ] && names+=("${binary##*/fuzz_}")
  done
fi
if ((${#names[@]} == 0)); then
  echo "run.sh: no targets (give names or 'all')" >&2
  exit 2
fi
parallel="${FUZZ_PARALLEL:-${#names[@]}}"

start() {
  local name="$1" format="${1%_file}" out="$ROOT/fuzz-out/$1"
  mkdir -p "$out/corpus" "$out/artifacts"
  local args=(-max_total_time="$SECONDS_TO_RUN" -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -timeout=10
              -print_final_stats=1 -artifact_prefix="$out/artifacts/")
  if [ -n "${FUZZ_JOBS:-}" ]; then args+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS"); fi
  if [ -f "$ROOT/fuzz/$format.dict" ]; then args+=(-dict="$ROOT/fuzz/$format.dict"); fi
  ( cd "$out" && exec "$BUILD/fuzz/fuzz_$name" "${args[@]}" "$out/corpus" "$ROOT/fuzz/corpus/$format" \
      >"$out/log.txt" 2>&1 ) &
  pid_of[$name]=$!
  echo "fuzz_$name: pid $! log $out/log.txt"
}

# One line of what the target's log says about its run.
summary() {
  local name="$1" status="$2" out="$ROOT/fuzz-out/$1" logs runs cov artifacts
  logs=("$out"/log.txt)
  if [ -n "${FUZZ_JOBS:-}" ]; then logs=("$out"/fuzz-*.log); fi
  runs=$(grep -h '^stat::number_of_executed_units:' "${logs[@]}" 2>/dev/null |
         awk '{n += $2} END {print n + 0}')
  cov=$(grep -ho 'cov: [0-9]*' "${logs[@]}" 2>/dev/null | awk '{if ($2 > c) c = $2} END {print c + 0}')
  artifacts=$(find "$out/artifacts" -type f | wc -l)
  printf '%-24s exit %-3s runs %-12s cov %-6s artifacts %s\n' "fuzz_$name" "$status" "$runs" "$cov" "$artifacts"
}

declare -A pid_of status_of
queue=("${names[@]}")
running=()
result=0
while ((${#queue[@]} > 0 || ${#running[@]} > 0)); do
  while ((${#queue[@]} > 0 && ${#running[@]} < parallel)); do
    start "${queue[0]}"
    running+=("${queue[0]}")
    queue=("${queue[@]:1}")
  done
  wait -n || true
  still=()
  for name in "${running[@]}"; do
    if kill -0 "${pid_of[$name]}" 2>/dev/null; then
      still+=("$name")
    else
      status=0
      wait "${pid_of[$name]}" || status=$?
      status_of[$name]=$status
      if ((status != 0)); then result=1; fi
    fi
  done
  running=("${still[@]+"${still[@]}"}")
done
for name in "${names[@]}"; do summary "$name" "${status_of[$name]}"; done
exit $result
