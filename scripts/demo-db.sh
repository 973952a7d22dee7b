#!/usr/bin/env bash
# Builds the demo contract database (an embedded Firebird file) when it is missing, and writes
# the demo's settings file, which points the program at it.
#   scripts/demo-db.sh [--rebuild]
# Prints the settings folder to hand the program as XDG_CONFIG_HOME.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
db="$root/build/demo/tovmar-demo.fdb"
confdir="$root/build/demo/config"

if [ "${1:-}" = "--rebuild" ]; then
  rm -f "$db"
fi

if [ ! -f "$db" ]; then
  mkdir -p "$(dirname "$db")"
  tmp="$db.tmp"
  rm -f "$tmp"
  # The database's texts are WIN1252; the scripts are kept in UTF-8 and the connection carries
  # no character set, so the bytes are converted before isql sees them.
  {
    printf "SET SQL DIALECT 1;\nCREATE DATABASE '%s' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n" "$tmp"
    cat "$root/demo/schema.sql" "$root/demo/sample-rows.sql"
  } | iconv -f UTF-8 -t WINDOWS-1252 > "$db.sql"
  if ! out=$(isql-fb -q -b -i "$db.sql" 2>&1); then
    echo "$out" >&2
    rm -f "$tmp" "$db.sql"
    echo "demo database could not be built" >&2
    exit 1
  fi
  rm -f "$db.sql"
  mv "$tmp" "$db"
  echo "Demo database built: $db" >&2
fi

mkdir -p "$confdir/tovmar"
conf="$confdir/tovmar/tovmar.conf"
# The embedded engine needs no password, so the demo settings carry none.
printf '[General]\nDatabase=%s\nUser_Name=SYSDBA\n' "$db" > "$conf"
chmod 600 "$conf"
echo "$confdir"
