#!/usr/bin/env bash
# Stops the test mail servers that start.sh started for DIR, by their pids,
# and removes their working folder (named in DIR/run-dir).
set -uo pipefail
DIR=${1:?usage: stop.sh DIR}
RUN=$(cat "$DIR/run-dir" 2>/dev/null || true)
pids=()
if [ -n "$RUN" ]; then
  for f in "$RUN/postfix/queue/pid/master.pid" "$RUN/dovecot/run/master.pid"; do
    [ -f "$f" ] || continue
    pid=$(tr -d ' \n' < "$f")
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && pids+=("$pid")
  done
fi
for _ in $(seq 1 250); do
  alive=0
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
  [ "$alive" = 0 ] && break
  sleep 0.02
done
# Only a folder that start.sh made is removed.
case "$RUN" in
  /tmp/tb-mail-peers.*) rm -rf "$RUN" ;;
esac
rm -f "$DIR/peers.env" "$DIR/run-dir"
exit 0
