#!/usr/bin/env bash
# The layout of what a change touched: the C++ lines it changed against the
# repository's .clang-format (git clang-format), and the interface files it
# changed against ui/.prettierrc.json (prettier --check). Nothing else is
# held to them, so older code keeps its layout until it is changed.
#
# What "the change" is, first that applies:
#   TB_FORMAT_BASE=<commit>  everything since that commit;
#   on a branch other than main  everything since it left main (merge base);
#   otherwise (main, as CI clones it)  the newest commit (HEAD~1..HEAD);
# and in each case what the working tree has not committed yet. With no
# such commit to compare against (a clone of depth 1, a first commit) the
# step says so and checks nothing.
# $1 is the build folder (unused).
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "format check skipped: not a git checkout"
  exit 0
fi

base=${TB_FORMAT_BASE:-}
if [ -z "$base" ]; then
  branch=$(git rev-parse --abbrev-ref HEAD)
  if [ "$branch" != main ] && git rev-parse -q --verify main^{commit} >/dev/null; then
    base=$(git merge-base HEAD main)
  elif git rev-parse -q --verify HEAD~1^{commit} >/dev/null; then
    base=HEAD~1
  else
    echo "format check: no earlier commit to compare against, nothing checked"
    exit 0
  fi
fi
base=$(git rev-parse --verify "$base^{commit}")

missing() {
  if [ "${CI:-}" = true ]; then
    echo "format check: $1" >&2
    exit 1
  fi
  echo "format check skipped: $1"
  exit 0
}
command -v git-clang-format >/dev/null || missing "no git-clang-format (the clang-format package; run scripts/setup)"
[ -x ui/node_modules/.bin/prettier ] || missing "no prettier (ui/node_modules); run scripts/setup"

failed=0

# C++: only the changed lines, as clang-format would lay them out.
cxx_diff=$(git clang-format --binary "$(command -v clang-format)" --style file --extensions cpp,h --diff "$base" -- \
  'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'cmake/*.cpp' 2>&1 || true)
case $cxx_diff in
  "" | *"no modified files to format"* | *"clang-format did not modify any files"*) ;;
  *)
    echo "The C++ lines this change touched are not laid out as .clang-format says; 'git clang-format $base' fixes them:"
    echo "$cxx_diff"
    failed=1
    ;;
esac

# The interface: each changed file whole, as prettier would write it.
mapfile -t ui_files < <(
  { git diff --name-only --diff-filter=ACMR "$base" -- ui; git ls-files --others --exclude-standard -- ui; } |
    grep -E '\.(ts|tsx|js|mjs|json|css|html)$' | grep -v '^ui/package-lock\.json$' | sort -u
)
existing=()
for f in "${ui_files[@]}"; do [ -f "$f" ] && existing+=("${f#ui/}"); done
if ((${#existing[@]})); then
  if ! (cd ui && node_modules/.bin/prettier --check "${existing[@]}"); then
    echo "The interface files above are not laid out as ui/.prettierrc.json says; 'cd ui && npx prettier --write FILE' fixes them."
    failed=1
  fi
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "format check: what changed since $(git rev-parse --short "$base") is laid out as configured"
