#!/usr/bin/env bash
# A 53-row "Gerar" through the real window against an unchanged procedure, this tree's build
# against another commit's (default: where this branch left main), alternated run by run on the
# same databases: a Firebird server on loopback and an embedded file. Prints each build's median
# and the median ratio of runs made next to each other. Target: ratio <= 1.05.
#   bench/gerar-builds.sh [BASE-COMMIT]
# Environment: TOVMAR_FB_PORT (the bench server's port; a free one when unset), ROUNDS (default 15),
# GERARS (timed "Gerar"s per run, default 40).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/bench/month-procedure.sh"
base_ref="${1:-$(git merge-base HEAD main)}"
rounds="${ROUNDS:-21}"
gerars="${GERARS:-40}"
work="$root/build/bench/gerar-builds"
mkdir -p "$work"

# The other build: a worktree of its own, measured with this tree's benchmark source.
base="$work/base"
if [ ! -d "$base" ] || [ "$(git -C "$base" rev-parse HEAD)" != "$(git rev-parse "$base_ref^{commit}")" ]; then
  git worktree remove --force "$base" 2>/dev/null || rm -rf "$base"
  git worktree add --detach "$base" "$base_ref" >/dev/null
fi
cp bench/bench_gerar.cpp "$base/bench/bench_gerar.cpp"
(cd "$base" && cmake --preset bench >/dev/null && cmake --build build/bench --target bench_gerar -j4 >/dev/null)
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_gerar -j4 >/dev/null

month_sql() {
  cat <<SQL
CREATE TABLE R (SEQ INTEGER, DIA DATE, PROPRIETARIO VARCHAR(50), IMOVEL VARCHAR(90), INQUILINO VARCHAR(50),
  ALUGUEL DOUBLE PRECISION, TAXA_ADM DOUBLE PRECISION, OUTROS DOUBLE PRECISION,
  OBSERVACOES VARCHAR(50), SITUACAO VARCHAR(20));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 60) DO BEGIN
    INSERT INTO R VALUES (:I, IIF(:I < 53, '2026-11-15', '2026-12-15'), 'Proprietario numero ' || :I,
      'Rua das Palmeiras, ' || :I || ' - apto 12 - Centro', 'Inquilino ' || :I || ' da Silva',
      1000 + MOD(:I, 900) * 1.25, 80 + MOD(:I, 70) * 0.5, IIF(MOD(:I, 7) = 0, NULL, 12.5),
      'Obs ' || MOD(:I, 13), IIF(MOD(:I, 11) = 0, 'JURIDICO', 'ATIVADO'));
    I = I + 1;
  END
END^
$(month_procedure_sql 'WHERE DIA BETWEEN :DT_INI AND :DT_FIM')
SET TERM ; ^
COMMIT;
SQL
}

# The server: a private one with its state under build/bench, stopped at the end.
export TOVMAR_FB_STATE="$work/fbserver"
"$root/scripts/fbserver.sh" start
trap '"$root/scripts/fbserver.sh" stop || true' EXIT
eval "$("$root/scripts/fbserver.sh" env)"
password="$(cat "$TOVMAR_TEST_FB_PASSWORD_FILE")"
server_db="$work/month53-server.fdb"
embedded_db="$work/month53.fdb"
rm -f "$server_db" "$embedded_db"
{ echo "SET SQL DIALECT 1;"
  echo "CREATE DATABASE '$TOVMAR_TEST_FB_SERVER:$server_db' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;"
  month_sql; } | ISC_USER=SYSDBA ISC_PASSWORD="$password" isql-fb -q -b >/dev/null
{ echo "SET SQL DIALECT 1;"
  echo "CREATE DATABASE '$embedded_db' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;"
  month_sql; } | isql-fb -q -b >/dev/null

run() { # build database -> median ms
  # The password reaches the client through its own environment variable, never a command line.
  ISC_USER=SYSDBA ISC_PASSWORD="$password" QT_QPA_PLATFORM=offscreen "$1/build/bench/bench/bench_gerar" "$2" "$gerars" --gerar-only \
    | sed -n 's/.*gerar_ms=\([0-9.]*\).*/\1/p'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for target in "server|$TOVMAR_TEST_FB_SERVER:$server_db" "embedded|$embedded_db"; do
  name="${target%%|*}"
  db="${target#*|}"
  : > "$work/$name-base.txt"
  : > "$work/$name-this.txt"
  for i in $(seq 1 "$rounds"); do
    if [ $((i % 2)) -eq 1 ]; then
      run "$base" "$db" >> "$work/$name-base.txt"
      run "$root" "$db" >> "$work/$name-this.txt"
    else
      run "$root" "$db" >> "$work/$name-this.txt"
      run "$base" "$db" >> "$work/$name-base.txt"
    fi
  done
  b=$(median < "$work/$name-base.txt")
  t=$(median < "$work/$name-this.txt")
  # Runs next to each other share the machine's load; the median of their ratios is the figure.
  r=$(paste "$work/$name-base.txt" "$work/$name-this.txt" | awk '{ print $2 / $1 }' | median)
  awk -v n="$name" -v b="$b" -v t="$t" -v r="$r" -v ref="$(git rev-parse --short "$base_ref")" \
    'BEGIN { printf "53-row Gerar, %s: %s %.3f ms, this tree %.3f ms; median ratio of paired runs %.3f (target <= 1.05)\n", n, ref, b, t, r }'
done
