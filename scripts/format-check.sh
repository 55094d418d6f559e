#!/usr/bin/env bash
# Fails, listing the files to format, when a C or C++ file of the tree is not
# formatted as .clang-format says. Fix with:
#   git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then unformatted+=("$file"); fi
done < <(git ls-files '*.c' '*.cpp' '*.h')
if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "format: these files differ from .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: all $(git ls-files '*.c' '*.cpp' '*.h' | wc -l) files formatted" >&2
