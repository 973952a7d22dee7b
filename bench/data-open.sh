#!/usr/bin/env bash
# Opening a month in the data module (the query, then the client dataset copying every row)
# against the engine's own floor: isql-fb counting the procedure's rows twice, on one embedded
# database. isql-fb selecting and printing the rows twice is shown beside it; most of its time is
# writing text. Then the in-memory table's size against the rows' raw size, and each process's
# peak resident memory beside isql-fb's selecting the same rows twice.
# The peak comes as the client dataset's copy ends: the engine still holds the procedure's sort
# for the second run (most of isql-fb's own peak) while the table is full, so the table's size,
# compressed, is what keeps the ratio down.
# Targets: time <= 1.2x the floor (100,000 rows); table <= 1.5x the raw rows; peak RSS <= 2x
# isql-fb's at 1,000,000 rows.
#   ROWS=<n> (default 100000): rows for the time comparison.
#   MEMORY_ROWS="<n> ..." (default "100000 1000000"): row counts for the memory figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. "$root/bench/month-procedure.sh"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_data_open

rows="${ROWS:-100000}"
memory_rows="${MEMORY_ROWS:-100000 1000000}"
work="$root/build/bench/data"
mkdir -p "$work"
bench="$root/build/bench/bench/bench_data_open"

# The month's procedure over a table of `n` rows shaped like the firm's contracts.
database() {
  local n=$1 db="$work/rows$1.fdb"
  if [ ! -f "$db" ]; then
    isql-fb -q -b <<SQL >&2
SET SQL DIALECT 1;
CREATE DATABASE '$db.part' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE R (SEQ INTEGER, PROPRIETARIO VARCHAR(50), IMOVEL VARCHAR(90), INQUILINO VARCHAR(50),
  ALUGUEL DOUBLE PRECISION, TAXA_ADM DOUBLE PRECISION, OUTROS DOUBLE PRECISION,
  OBSERVACOES VARCHAR(50), SITUACAO VARCHAR(20));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < $n) DO BEGIN
    INSERT INTO R VALUES (:I, 'Proprietario numero ' || :I, 'Rua das Palmeiras, ' || :I || ' - apto 12 - Centro',
      'Inquilino ' || :I || ' da Silva', 1000 + MOD(:I, 900) * 1.25, 80 + MOD(:I, 70) * 0.5,
      IIF(MOD(:I, 7) = 0, NULL, 12.5), 'Obs ' || MOD(:I, 13), 'ATIVADO');
    I = I + 1;
  END
END^
$(month_procedure_sql)
SET TERM ; ^
COMMIT;
SQL
    # Only a finished database is kept, so an interrupted build is redone next time.
    mv "$db.part" "$db"
  fi
  echo "$db"
}

select_twice="$work/select-twice.sql"
count_twice="$work/count-twice.sql"
cat > "$select_twice" <<SQL
SELECT * FROM REL_QUINTELORA('2026-11-01', '2026-11-30');
SELECT * FROM REL_QUINTELORA('2026-11-01', '2026-11-30');
SQL
cat > "$count_twice" <<SQL
SELECT COUNT(*) FROM REL_QUINTELORA('2026-11-01', '2026-11-30');
SELECT COUNT(*) FROM REL_QUINTELORA('2026-11-01', '2026-11-30');
SQL

db=$(database "$rows")
# The three commands take turns, round after round, and each figure is a median: a machine whose
# load changes during the run then slows all three alike, which one block of runs per command
# (hyperfine's way) does not.
runs="${RUNS:-11}"
microseconds_of() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: > "$work/open.times"; : > "$work/count.times"; : > "$work/select.times"
for round in $(seq 0 "$runs"); do
  open_us=$(microseconds_of "$bench" "$db")
  count_us=$(microseconds_of isql-fb -q -user SYSDBA -i "$count_twice" "$db")
  select_us=$(microseconds_of isql-fb -q -user SYSDBA -i "$select_twice" "$db")
  # Round 0 warms the caches and is not counted.
  [ "$round" -eq 0 ] && continue
  echo "$open_us" >> "$work/open.times"
  echo "$count_us" >> "$work/count.times"
  echo "$select_us" >> "$work/select.times"
done
open_s=$(median < "$work/open.times")
count_s=$(median < "$work/count.times")
select_s=$(median < "$work/select.times")
awk -v rows="$rows" -v runs="$runs" -v o="$open_s" -v c="$count_s" -v s="$select_s" 'BEGIN {
  printf "open %d rows (medians of %d alternated runs): tovmar %.3f s; isql-fb counting twice %.3f s, ratio %.2f (target <= 1.2); ",
         rows, runs, o / 1e6, c / 1e6, o / c
  printf "isql-fb selecting twice %.3f s, ratio %.2f\n", s / 1e6, o / s }'

# Peak resident set size in kilobytes of one run of a command.
peak_kb() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  cat "$work/rss"
}

for n in $memory_rows; do
  db=$(database "$n")
  table=$("$bench" "$db" --memory)
  tovmar_kb=$(peak_kb "$bench" "$db")
  isql_kb=$(peak_kb isql-fb -q -user SYSDBA -i "$select_twice" "$db")
  target=""
  [ "$n" -ge 1000000 ] && target=" (target <= 2.0)"
  awk -v n="$n" -v t="$table" -v tk="$tovmar_kb" -v ik="$isql_kb" -v target="$target" 'BEGIN {
    split(t, f, " ")
    for (i in f) { split(f[i], kv, "="); v[kv[1]] = kv[2] }
    printf "memory at %d rows: table %.1f MB for %.1f MB of raw rows, ratio %.2f (target <= 1.5); ",
           n, v["table_bytes"] / 1e6, v["raw_bytes"] / 1e6, v["table_bytes"] / v["raw_bytes"]
    printf "peak RSS tovmar %.0f MB, isql-fb %.0f MB, ratio %.2f%s\n", tk / 1024, ik / 1024, tk / ik, target }'
done
