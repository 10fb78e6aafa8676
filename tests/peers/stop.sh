#!/usr/bin/env bash
# Stops the test mail servers that start.sh started under DIR, by their pids.
set -uo pipefail
DIR=${1:?usage: stop.sh DIR}
pids=()
for f in "$DIR/postfix/queue/pid/master.pid" "$DIR/dovecot/run/master.pid"; do
  [ -f "$f" ] || continue
  pid=$(tr -d ' \n' < "$f")
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && pids+=("$pid")
done
for _ in $(seq 1 250); do
  alive=0
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
  [ "$alive" = 0 ] && break
  sleep 0.02
done
rm -f "$DIR/peers.env"
exit 0
