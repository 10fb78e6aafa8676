#!/usr/bin/env bash
# Starts the test mail servers on loopback: Dovecot (IMAP with STARTTLS and
# implicit TLS, LMTP, SASL over TCP) and Postfix (submission with STARTTLS,
# implicit TLS, and a plain port without TLS), with a test CA made for this
# run. tests/peers/stop.sh DIR stops them.
#
#   tests/peers/start.sh DIR
#
# The servers work in a fresh folder of their own under /tmp, not under DIR:
# their unprivileged processes (postfix, the mail user) could not enter a
# checkout that lies inside a private folder such as a 0700 home. DIR/run-dir
# names that folder, and DIR/peers.env (shell syntax), written once both
# servers answer, points the tests at it. Must run as root in a private
# network namespace (unshare --net), where the standard ports are free.
set -euo pipefail

DIR=${1:?usage: start.sh DIR}
HERE=$(cd "$(dirname "$0")" && pwd)

IMAP_PORT=${TB_PEERS_IMAP_PORT:-143}
IMAPS_PORT=${TB_PEERS_IMAPS_PORT:-993}
SUBMISSION_PORT=${TB_PEERS_SUBMISSION_PORT:-587}
SMTPS_PORT=${TB_PEERS_SMTPS_PORT:-465}
SMTP_PLAIN_PORT=${TB_PEERS_SMTP_PLAIN_PORT:-2525}
LMTP_PORT=${TB_PEERS_LMTP_PORT:-24}
AUTH_PORT=${TB_PEERS_AUTH_PORT:-12345}
DOMAIN=tarnbell.test
MAIL_UID=65534
MAIL_GID=65534
SHARED_PASSWORD=peer-secret

if [ "$(ip -o link | awk -F": " "{print \$2}")" != "lo" ] && [ -z "${TB_PEERS_ANY_NETNS:-}" ]; then
  echo "start.sh: run inside a private network namespace:" >&2
  echo "  unshare --net bash -c 'ip link set lo up; ...'" >&2
  exit 2
fi

if [ -f "$DIR/run-dir" ]; then "$HERE/stop.sh" "$DIR" >/dev/null 2>&1 || true; fi
rm -rf "$DIR"
mkdir -p "$DIR"
HANDLE=$(cd "$DIR" && pwd)
DIR=$(mktemp -d /tmp/tb-mail-peers.XXXXXX)
chmod 755 "$DIR"
echo "$DIR" > "$HANDLE/run-dir"
mkdir -p "$DIR/tls" "$DIR/mail" "$DIR/dovecot/run" "$DIR/dovecot/state" \
         "$DIR/postfix/etc" "$DIR/postfix/queue" "$DIR/postfix/data"
chown "$MAIL_UID:$MAIL_GID" "$DIR/mail"
chown postfix "$DIR/postfix/data"

# Whatever fails from here on, nothing started stays running.
started=0
cleanup() { [ "$started" = 1 ] || "$HERE/stop.sh" "$HANDLE" >/dev/null 2>&1 || true; }
trap cleanup EXIT

# --- test CA and server certificate (localhost, 127.0.0.1) ------------------
(
  cd "$DIR/tls"
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.crt -days 2 \
    -subj "/CN=Tarnbell test CA" >/dev/null 2>&1
  openssl req -x509 "${ec[@]}" -keyout other-ca.key -out other-ca.crt -days 2 \
    -subj "/CN=Someone else's CA" >/dev/null 2>&1
  openssl req "${ec[@]}" -keyout server.key -out server.csr \
    -subj "/CN=localhost" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,IP:127.0.0.6,IP:127.0.0.7,IP:127.0.0.8\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
    -days 2 -extfile server.ext -out server.crt >/dev/null 2>&1
  chmod 644 ./*.crt
  chmod 600 ./*.key
)

# --- Dovecot ----------------------------------------------------------------
# Users with passwords of their own: one "email:{PLAIN}password" line each;
# tests may add lines at run time (Dovecot re-reads the file when it has
# changed, at most once a second).
printf 'alice@%s:{PLAIN}alice-secret\nbob@%s:{PLAIN}bob-secret\n' "$DOMAIN" "$DOMAIN" > "$DIR/users"
chmod 644 "$DIR/users"

# The usual role folders neither made at login nor marked special-use.
NO_ROLE_FOLDERS=$(for box in Sent Drafts Trash Junk Archive; do
  printf 'mailbox %s {\n  auto = no\n  special_use =\n}\n' "$box"
done)

cat > "$DIR/dovecot.conf" <<CONF
base_dir = $DIR/dovecot/run
state_dir = $DIR/dovecot/state
log_path = $DIR/dovecot/dovecot.log
instance_name = tarnbell-test
protocols = imap lmtp
listen = 127.0.0.1, 127.0.0.2, 127.0.0.3, 127.0.0.4, 127.0.0.5, 127.0.0.6, 127.0.0.7, 127.0.0.8
ssl = yes
ssl_cert = <$DIR/tls/server.crt
ssl_key = <$DIR/tls/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = yes
auth_mechanisms = plain login
auth_failure_delay = 0
login_trusted_networks = 127.0.0.0/8
first_valid_uid = 1
mail_location = maildir:~/Maildir
mail_uid = $MAIL_UID
mail_gid = $MAIL_GID
mail_privileged_group =
# Users with a password of their own are listed in the users file; any
# other name logs in with the shared test password (a fresh, empty mailbox).
passdb {
  driver = passwd-file
  args = scheme=PLAIN $DIR/users
}
passdb {
  driver = static
  args = password=$SHARED_PASSWORD
}
userdb {
  driver = static
  args = uid=$MAIL_UID gid=$MAIL_GID home=$DIR/mail/%u
}
namespace inbox {
  inbox = yes
  separator = /
  mailbox Sent {
    special_use = \Sent
    auto = subscribe
  }
  mailbox Drafts {
    special_use = \Drafts
    auto = subscribe
  }
  mailbox Trash {
    special_use = \Trash
    auto = subscribe
  }
  mailbox Junk {
    special_use = \Junk
    auto = subscribe
  }
  mailbox Archive {
    special_use = \Archive
    auto = subscribe
  }
}
service imap-login {
  inet_listener imap {
    port = $IMAP_PORT
  }
  inet_listener imaps {
    port = $IMAPS_PORT
    ssl = yes
  }
}
service lmtp {
  inet_listener lmtp {
    address = 127.0.0.1
    port = $LMTP_PORT
  }
}
service auth {
  inet_listener auth-postfix {
    address = 127.0.0.1
    port = $AUTH_PORT
  }
}
# No growing delays after failed logins: the tests fail logins on purpose.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
# As plainer servers would: on 127.0.0.3 the server advertises neither
# CONDSTORE nor QRESYNC, on 127.0.0.4 CONDSTORE without QRESYNC.
local 127.0.0.3 {
  protocol imap {
    imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ UIDPLUS MOVE SPECIAL-USE NAMESPACE CHILDREN UNSELECT
  }
}
local 127.0.0.4 {
  protocol imap {
    imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ UIDPLUS MOVE SPECIAL-USE NAMESPACE CHILDREN UNSELECT CONDSTORE
  }
}
# Server personalities of other hosts, each a new mailbox with INBOX alone:
# 127.0.0.5 keeps the user's folders under the personal namespace "INBOX."
# with "." between levels (a name at the top is refused); 127.0.0.6 at the
# top with "/"; 127.0.0.7 the same without special-use attributes, for
# folders of other names; 127.0.0.8 is a bare IMAP4rev1 server with the
# usual special-use folders.
local 127.0.0.5 {
  namespace inbox {
    prefix = INBOX.
    separator = .
$NO_ROLE_FOLDERS
  }
}
local 127.0.0.6 {
  namespace inbox {
$NO_ROLE_FOLDERS
  }
}
local 127.0.0.7 {
  protocol imap {
    imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ UIDPLUS MOVE NAMESPACE CHILDREN UNSELECT CONDSTORE QRESYNC ESEARCH
    namespace inbox {
$NO_ROLE_FOLDERS
    }
  }
}
local 127.0.0.8 {
  protocol imap {
    imap_capability = IMAP4rev1
  }
}
protocol lmtp {
  postmaster_address = postmaster@$DOMAIN
}
CONF

dovecot -c "$DIR/dovecot.conf" </dev/null >"$DIR/dovecot/stdout.log" 2>&1

# --- Postfix ----------------------------------------------------------------
PF=$DIR/postfix
cat > "$PF/etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $PF/queue
data_directory = $PF/data
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = localhost
mydomain = localdomain
myorigin = localhost
mydestination =
local_recipient_maps =
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
virtual_mailbox_domains = $DOMAIN
virtual_transport = lmtp:inet:127.0.0.1:$LMTP_PORT
default_transport = error:no mail leaves the test machine
relay_transport = error:no mail leaves the test machine
smtpd_tls_cert_file = $DIR/tls/server.crt
smtpd_tls_key_file = $DIR/tls/server.key
smtpd_tls_security_level = may
smtpd_sasl_type = dovecot
smtpd_sasl_path = inet:127.0.0.1:$AUTH_PORT
smtpd_sasl_auth_enable = yes
smtpd_tls_auth_only = yes
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
maillog_file = $PF/postfix.log
maillog_file_prefixes = $PF
biff = no
CONF

cat > "$PF/etc/master.cf" <<CONF
127.0.0.1:$SUBMISSION_PORT inet n - n - - smtpd
  -o syslog_name=postfix/submission
  -o smtpd_tls_security_level=encrypt
127.0.0.1:$SMTPS_PORT inet n - n - - smtpd
  -o syslog_name=postfix/smtps
  -o smtpd_tls_wrappermode=yes
127.0.0.1:$SMTP_PLAIN_PORT inet n - n - - smtpd
  -o syslog_name=postfix/plain
  -o smtpd_tls_security_level=none
  -o smtpd_tls_auth_only=no
  -o smtpd_sasl_auth_enable=no
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
lmtp      unix  -       -       n       -       -       lmtp
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
CONF

if ! postfix -c "$PF/etc" start >"$PF/start.log" 2>&1; then
  echo "start.sh: postfix did not start:" >&2
  script -qc "postfix -c $PF/etc check" /dev/null >&2 || true
  cat "$PF/start.log" >&2
  exit 1
fi

# --- wait until every port answers ---------------------------------------------
ports=("$IMAP_PORT" "$IMAPS_PORT" "$LMTP_PORT" "$AUTH_PORT" "$SUBMISSION_PORT" "$SMTPS_PORT" "$SMTP_PLAIN_PORT")
for _ in $(seq 1 300); do
  missing=0
  for p in "${ports[@]}"; do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then missing=1; break; fi
  done
  [ "$missing" = 0 ] && break
  sleep 0.02
done
if [ "$missing" != 0 ]; then
  echo "start.sh: the servers did not answer on ports ${ports[*]}" >&2
  tail -n 20 "$DIR/dovecot/dovecot.log" "$PF/postfix.log" >&2 2>/dev/null || true
  exit 1
fi

cat > "$HANDLE/peers.env.tmp" <<ENV
TB_PEERS_DIR=$DIR
TB_PEERS_HOST=127.0.0.1
TB_PEERS_DOMAIN=$DOMAIN
TB_PEERS_IMAP_PORT=$IMAP_PORT
TB_PEERS_IMAPS_PORT=$IMAPS_PORT
TB_PEERS_SUBMISSION_PORT=$SUBMISSION_PORT
TB_PEERS_SMTPS_PORT=$SMTPS_PORT
TB_PEERS_SMTP_PLAIN_PORT=$SMTP_PLAIN_PORT
TB_PEERS_LMTP_PORT=$LMTP_PORT
TB_PEERS_CA=$DIR/tls/ca.crt
TB_PEERS_OTHER_CA=$DIR/tls/other-ca.crt
TB_PEERS_USERS=$DIR/users
TB_PEERS_SHARED_PASSWORD=$SHARED_PASSWORD
TB_PEERS_DOVECOT_PID=$(cat "$DIR/dovecot/run/master.pid")
TB_PEERS_POSTFIX_PID=$(tr -d ' ' < "$PF/queue/pid/master.pid")
ENV
mv "$HANDLE/peers.env.tmp" "$HANDLE/peers.env"
started=1
