#!/usr/bin/env bash
# The pinned Node.js that setup fetches when the system has no suitable one:
# with the system's node hidden from PATH it is fetched from the npm registry,
# checked, unpacked and used, a second run fetches nothing, a tarball that
# does not match its pinned checksum is refused, and the accepted range agrees
# with the engines of every locked package. Needs the npm registry, so it
# runs before the tests' private network.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "node step: FAIL: $*" >&2
  exit 1
}

# This PATH without any node, npm or npx.
mkdir "$work/bin"
IFS=: read -ra dirs <<<"$PATH"
for d in "${dirs[@]}"; do
  [ -d "$d" ] || continue
  for f in "$d"/*; do
    n=${f##*/}
    case $n in node | nodejs | npm | npx | corepack) continue ;; esac
    [ -e "$work/bin/$n" ] || ln -s "$f" "$work/bin/$n"
  done
done
bare=$work/bin
source scripts/lib/node.sh

PATH=$bare scripts/node-env "$work/tools" >/dev/null 2>&1 && fail "a Node.js was found with none on PATH and none fetched"
bin=$(PATH=$bare scripts/node-env --fetch "$work/tools" 2>"$work/first.err") || fail "no pinned Node.js: $(cat "$work/first.err")"
grep -q "fetching $TB_NODE_REGISTRY/node-linux-" "$work/first.err" || fail "the pinned Node.js was not fetched: $(cat "$work/first.err")"
[ "$("$bin/node" --version)" = "v$TB_NODE_VERSION" ] || fail "$bin/node is not $TB_NODE_VERSION"
[ "$(PATH=$bin:$bare npm --version)" = "$TB_NPM_VERSION" ] || fail "$bin/npm is not $TB_NPM_VERSION"
# What setup and the build see.
[ "$(PATH=$bare bash -c 'source scripts/lib/node.sh && tb_node_use "$1" && node --version' _ "$work/tools")" = "v$TB_NODE_VERSION" ] ||
  fail "tb_node_use did not put the pinned Node.js first"

again=$(PATH=$bare scripts/node-env --fetch "$work/tools" 2>"$work/second.err") || fail "the second run failed: $(cat "$work/second.err")"
[ "$again" = "$bin" ] && [ ! -s "$work/second.err" ] || fail "the second run fetched again: $(cat "$work/second.err")"

# A pin whose checksum the tarball does not have: refused, nothing unpacked.
arch=$(tb_node_arch)
mkdir -p "$work/wrong/lib" "$work/wrong-tools"
cp scripts/node-env "$work/wrong/"
sed "s|^TB_NPM_SHA512=.*|TB_NPM_SHA512=$(head -c 64 /dev/zero | base64 -w0)|" scripts/lib/node.sh >"$work/wrong/lib/node.sh"
cp "$work/tools/node-linux-$arch-$TB_NODE_VERSION.tgz" "$work/wrong-tools/"
if PATH=$bare "$work/wrong/node-env" --fetch "$work/wrong-tools" >"$work/wrong.out" 2>"$work/wrong.err"; then
  fail "a tarball with another checksum was used: $(cat "$work/wrong.out")"
fi
grep -q "fetching $TB_NODE_REGISTRY/npm/" "$work/wrong.err" && grep -q "does not match its pinned checksum: refused" "$work/wrong.err" ||
  fail "the wrong checksum was not refused as such: $(cat "$work/wrong.err")"
leftover=$(find "$work/wrong-tools" -mindepth 1 ! -name "node-linux-$arch-$TB_NODE_VERSION.tgz")
[ -z "$leftover" ] || fail "a refused tarball left $leftover"
# The same for a copy kept from before: checked again before it is unpacked.
sed "s|^TB_NODE_SHA512_$arch=.*|TB_NODE_SHA512_$arch=$(head -c 64 /dev/zero | base64 -w0)|" scripts/lib/node.sh >"$work/wrong/lib/node.sh"
PATH=$bare "$work/wrong/node-env" --fetch "$work/wrong-tools" >/dev/null 2>"$work/kept.err" && fail "a kept tarball with another checksum was used"
grep -q "does not match its pinned checksum: refused" "$work/kept.err" || fail "the kept tarball was not refused: $(cat "$work/kept.err")"

# The accepted range is what every locked package's engines accept.
if [ -d ui/node_modules/semver ]; then
  PATH=$bin:$bare node - "$repo" <<'JS' | while read -r version expected; do
const [repo] = process.argv.slice(2);
const semver = require(`${repo}/ui/node_modules/semver`);
const lock = require(`${repo}/ui/package-lock.json`);
const ranges = Object.values(lock.packages).map((p) => p.engines?.node).filter(Boolean);
const versions = ["18.20.4", "20.18.3", "20.19.0", "20.20.0", "21.7.3", "22.12.0", "22.13.0", "22.24.0", "23.11.1", "24.0.0", "26.1.0"];
for (const v of versions) console.log(v, ranges.every((r) => semver.satisfies(v, r)) ? "yes" : "no");
JS
    got=no
    tb_node_accepted "$version" && got=yes
    [ "$got" = "$expected" ] || fail "Node.js $version: accepted $got, the locked packages say $expected"
  done
fi
echo "node step: ok (pinned Node.js $TB_NODE_VERSION, npm $TB_NPM_VERSION)"
