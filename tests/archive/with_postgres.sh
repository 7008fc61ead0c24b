#!/usr/bin/env bash
# Runs a command beside a PostgreSQL server of its own: a cluster initialised
# in a temporary folder, listening on a Unix socket in that folder only (no
# TCP), stopped and removed when the command ends. initdb refuses to run as
# root, so as root the server runs as the unprivileged `postgres` user that
# Debian's package creates.
#
# The command finds the server in its environment:
#   KW_TEST_PG_URL        database kwtest, user postgres (trusted)
#   KW_TEST_PG_LOGIN_URL  the same database for user kw_login, whose login
#                         needs a password (the tests give a wrong one)
#   KW_TEST_PG_DOWN_URL   a socket folder where no server listens
#   KW_TEST_PG_CTL        a command that takes "stop" or "start" to stop the
#                         server and start it again (for tests of a
#                         database that goes away)
#
# Exits 77 (CTest's "skipped") with the reason when no server can start.
# Usage: with_postgres.sh COMMAND [ARG...]
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [[ -z "$bindir" || ! -x "$bindir/initdb" ]]; then
  echo "SKIPPED: no PostgreSQL server programs (Debian package postgresql); tools/setup.sh installs them"
  exit 77
fi

as_server=()
if [[ $(id -u) -eq 0 ]]; then
  if ! id postgres >/dev/null 2>&1; then
    echo "SKIPPED: running as root and there is no postgres user to run the server as"
    exit 77
  fi
  as_server=(runuser -u postgres --)
fi

work=$(mktemp -d /tmp/kw-pg.XXXXXX)
down=$(mktemp -d /tmp/kw-pg-down.XXXXXX)
chmod 755 "$work"
[[ ${#as_server[@]} -gt 0 ]] && chown postgres: "$work"

stop() {
  "${as_server[@]}" "$bindir/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work" "$down"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

if ! "${as_server[@]}" "$bindir/initdb" -D "$work/data" -U postgres -A trust -E UTF8 \
       --locale=C.UTF-8 --no-sync >"$work/initdb.log" 2>&1; then
  echo "SKIPPED: initdb failed:"; cat "$work/initdb.log"
  exit 77
fi
# The password login is checked; everyone else is trusted.
{ echo "local all kw_login scram-sha-256"; echo "local all all trust"; } >"$work/data/pg_hba.conf"

# fsync off: a test server's data need not survive a power cut, and the
# tests must not wait for the disk. KW_PG_FSYNC=on for benchmarks.
{
  echo '#!/bin/sh'
  echo "exec ${as_server[*]} '$bindir/pg_ctl' -D '$work/data' -l '$work/server.log' -w -t 60 -m fast \\"
  echo "  -o '-k $work -c listen_addresses= -c fsync=${KW_PG_FSYNC:-off} -c max_connections=50' \"\$1\""
} >"$work/ctl"
chmod 755 "$work/ctl"
if ! "$work/ctl" start >/dev/null 2>&1; then
  echo "SKIPPED: the PostgreSQL server did not start:"; cat "$work/server.log"
  exit 77
fi

psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$work" -U postgres)
"${psql[@]}" -d postgres -c "CREATE DATABASE kwtest"
"${psql[@]}" -d kwtest -c "CREATE ROLE kw_login LOGIN PASSWORD 'kw-login-password'"

export KW_TEST_PG_URL="postgresql:///kwtest?host=$work&user=postgres"
export KW_TEST_PG_LOGIN_URL="postgresql:///kwtest?host=$work"
export KW_TEST_PG_DOWN_URL="postgresql:///kwtest?host=$down&user=postgres"
export KW_TEST_PG_CTL="$work/ctl"
"$@"
