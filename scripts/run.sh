#!/usr/bin/env bash
# Sets up (Debian packages), builds and runs the converter with the given
# arguments, e.g.  scripts/run.sh -d:/media/me/USB/_Serato_
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh" "$ROOT/build" >&2
if [ ! -x "$ROOT/build/cratevert" ]; then
  echo "The converter's front end is not built yet; only the libraries and their tests exist." >&2
  exit 1
fi
exec "$ROOT/build/cratevert" "$@"
