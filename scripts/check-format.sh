#!/usr/bin/env bash
# Fails, naming each file, when a tracked C++ source differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
drifted=()
while IFS= read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || drifted+=("$f")
done < <(git ls-files '*.cpp' '*.h')
if [ ${#drifted[@]} -gt 0 ]; then
  echo "Not formatted with .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${drifted[@]}" >&2
  exit 1
fi
