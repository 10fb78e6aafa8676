# shellcheck shell=bash
# The Node.js that builds and tests the interface. The system's own is used
# when it is recent enough for every locked package (the engines of
# ui/package-lock.json); else a pinned Node.js and npm from the npm registry
# (Node itself is a package there), each checked against its checksum below
# before use and kept in the checkout's build/tools/. Sourced by scripts.

TB_NODE_VERSION=22.24.0
TB_NPM_VERSION=10.9.11
# The registry's sha512 integrity of each tarball.
# shellcheck disable=SC2034  # read by name, for the processor at hand
TB_NODE_SHA512_x64=vZYPlB3Ivt4JXaj4/JyQy3FOgL8BrEwEoNMhjDA5NgzfkuuoYq3alI41jqdAMjOXbTp1Uc4mLtkU4YJFeVkKIw==
# shellcheck disable=SC2034
TB_NODE_SHA512_arm64=+QnrFxw9BR1/ucZqYz0vDhgTJ3twG6NC0w3zzOVRdeJvSGgE09t+FWRzTz2IRL2eNUkYx22WFoA28DKqe9mLHg==
TB_NPM_SHA512=PakPh1DVnNuaxWehZ9dDQcvBAmpJq7knHiDWKGSxT58V11cDVCZzLh2N+pjMUaT2aKbjzfpbgtc8MXMegN7IjA==
TB_NODE_REGISTRY=https://registry.npmjs.org
# What the locked packages accept, said for messages.
TB_NODE_RANGE="^20.19.0 || ^22.13.0 || >=24"

# True when Node.js version $1 (x.y.z) is within TB_NODE_RANGE.
tb_node_accepted() {
  local major minor
  IFS=. read -r major minor _ <<<"${1#v}"
  [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
  { [ "$major" -eq 20 ] && [ "$minor" -ge 19 ]; } || { [ "$major" -eq 22 ] && [ "$minor" -ge 13 ]; } || [ "$major" -ge 24 ]
}

# The bin folder of the system's node when it is accepted and has its npm.
tb_node_system_bin() {
  local node version
  node=$(command -v node 2>/dev/null) || return 1
  command -v npm >/dev/null 2>&1 || return 1
  version=$("$node" --version 2>/dev/null) || return 1
  tb_node_accepted "$version" || return 1
  dirname "$node"
}

tb_node_arch() {
  case $(uname -m) in
    x86_64) echo x64 ;;
    aarch64 | arm64) echo arm64 ;;
    *) return 1 ;;
  esac
}

# True when file $1 has the sha512 integrity $2.
tb_sha512_matches() {
  local want
  want=$(base64 -d <<<"$2" 2>/dev/null | od -An -v -tx1 | tr -d ' \n') || return 1
  [ -n "$want" ] && [ "$(sha512sum "$1" | cut -d' ' -f1)" = "$want" ]
}

# Keeps $1's tarball as file $2, fetched once and refused unless it has the
# integrity $3 (also a copy fetched earlier).
tb_node_fetch() {
  local url=$1 file=$2 sum=$3
  if [ ! -f "$file" ]; then
    echo "setup: fetching $url" >&2
    if ! curl -fsSL --retry 3 -o "$file.part" "$url"; then
      rm -f "$file.part"
      echo "setup: could not fetch $url" >&2
      return 1
    fi
    mv "$file.part" "$file"
  fi
  if ! tb_sha512_matches "$file" "$sum"; then
    rm -f "$file"
    echo "setup: $url does not match its pinned checksum: refused" >&2
    return 1
  fi
}

# The bin folder of the pinned Node.js and npm in tools folder $1, unpacked
# from their checked tarballs; with "fetch" as $2 they are fetched when
# missing, else a missing one fails.
tb_node_pinned_bin() {
  local tools=$1 fetch=${2:-} arch sum dir stamp
  arch=$(tb_node_arch) || {
    echo "setup: no pinned Node.js for this processor ($(uname -m)); install Node.js $TB_NODE_RANGE with npm" >&2
    return 1
  }
  [ "$fetch" != fetch ] || mkdir -p "$tools"
  [ -d "$tools" ] || return 1
  # An absolute folder: it goes on PATH.
  tools=$(cd "$tools" && pwd)
  sum=TB_NODE_SHA512_$arch
  sum=${!sum}
  dir=$tools/node-$TB_NODE_VERSION-linux-$arch
  stamp="node $TB_NODE_VERSION $sum npm $TB_NPM_VERSION $TB_NPM_SHA512"
  if [ -x "$dir/bin/node" ] && [ "$(cat "$dir/.checked" 2>/dev/null)" = "$stamp" ]; then
    echo "$dir/bin"
    return 0
  fi
  [ "$fetch" = fetch ] || return 1
  local node_tgz=$tools/node-linux-$arch-$TB_NODE_VERSION.tgz npm_tgz=$tools/npm-$TB_NPM_VERSION.tgz
  tb_node_fetch "$TB_NODE_REGISTRY/node-linux-$arch/-/node-linux-$arch-$TB_NODE_VERSION.tgz" "$node_tgz" "$sum" || return 1
  tb_node_fetch "$TB_NODE_REGISTRY/npm/-/npm-$TB_NPM_VERSION.tgz" "$npm_tgz" "$TB_NPM_SHA512" || return 1
  local tmp
  tmp=$(mktemp -d "$tools/.node-XXXXXX")
  # Laid out as Node's own releases are: npm in lib/node_modules, linked from bin.
  if ! { tar -xzf "$node_tgz" -C "$tmp" --strip-components=1 --no-same-owner &&
    mkdir -p "$tmp/lib/node_modules/npm" &&
    tar -xzf "$npm_tgz" -C "$tmp/lib/node_modules/npm" --strip-components=1 --no-same-owner &&
    ln -s ../lib/node_modules/npm/bin/npm-cli.js "$tmp/bin/npm" &&
    ln -s ../lib/node_modules/npm/bin/npx-cli.js "$tmp/bin/npx" &&
    [ "$("$tmp/bin/node" --version)" = "v$TB_NODE_VERSION" ]; }; then
    rm -rf "$tmp"
    echo "setup: the pinned Node.js in $tools did not unpack or run" >&2
    return 1
  fi
  echo "$stamp" >"$tmp/.checked"
  rm -rf "$dir"
  mv "$tmp" "$dir"
  echo "$dir/bin"
}

# The bin folder of the Node.js to use: the system's when accepted, else the
# pinned one in tools folder $1 (fetched when $2 is "fetch").
tb_node_bin() {
  tb_node_system_bin || tb_node_pinned_bin "$@"
}

# Puts the Node.js to use first on PATH (see tb_node_bin).
tb_node_use() {
  local bin
  bin=$(tb_node_bin "$@") || return 1
  case ":$PATH:" in
    "$bin":*) ;;
    *) export PATH="$bin:$PATH" ;;
  esac
}
