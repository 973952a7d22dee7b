#!/usr/bin/env bash
# Opening a 100,000-row month in the data module against isql-fb selecting the same rows twice,
# side by side on one embedded database; prints the time ratio and the table's memory ratio.
# Targets: time ratio <= 1.0, memory ratio <= 2.5.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake --preset bench >/dev/null
cmake --build build/bench --target bench_data_open

work="$root/build/bench/data"
db="$work/rows100k.fdb"
mkdir -p "$work"
if [ ! -f "$db" ]; then
  isql-fb -q -b <<SQL
SET SQL DIALECT 1;
CREATE DATABASE '$db' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE R (SEQ INTEGER, PROPRIETARIO VARCHAR(50), IMOVEL VARCHAR(90), INQUILINO VARCHAR(50),
  ALUGUEL DOUBLE PRECISION, TAXA_ADM DOUBLE PRECISION, OUTROS DOUBLE PRECISION,
  OBSERVACOES VARCHAR(50), SITUACAO VARCHAR(20));
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 100000) DO BEGIN
    INSERT INTO R VALUES (:I, 'Proprietario numero ' || :I, 'Rua das Palmeiras, ' || :I || ' - apto 12 - Centro',
      'Inquilino ' || :I || ' da Silva', 1000 + MOD(:I, 900) * 1.25, 80 + MOD(:I, 70) * 0.5,
      IIF(MOD(:I, 7) = 0, NULL, 12.5), 'Obs ' || MOD(:I, 13), 'ATIVADO');
    I = I + 1;
  END
END^
CREATE PROCEDURE REL_QUINTELORA (DT_INI DATE, DT_FIM DATE)
RETURNS (CODIGO INTEGER, PROPRIETARIO VARCHAR(50), IMOVEL VARCHAR(90), INQUILINO VARCHAR(50),
  ALUGUEL DOUBLE PRECISION, TAXA_ADM DOUBLE PRECISION, OUTROS DOUBLE PRECISION,
  OBSERVACOES VARCHAR(50), SITUACAO VARCHAR(20))
AS BEGIN
  FOR SELECT SEQ, PROPRIETARIO, IMOVEL, INQUILINO, ALUGUEL, TAXA_ADM, OUTROS, OBSERVACOES, SITUACAO
      FROM R ORDER BY SEQ
      INTO :CODIGO, :PROPRIETARIO, :IMOVEL, :INQUILINO, :ALUGUEL, :TAXA_ADM, :OUTROS, :OBSERVACOES, :SITUACAO
  DO SUSPEND;
END^
SET TERM ; ^
COMMIT;
SQL
fi

query="$work/select-twice.sql"
cat > "$query" <<SQL
SELECT * FROM REL_QUINTELORA('2026-11-01', '2026-11-30');
SELECT * FROM REL_QUINTELORA('2026-11-01', '2026-11-30');
SQL

csv="$work/data-open.csv"
hyperfine --warmup 2 --runs 10 --export-csv "$csv" \
  -n tovmar "build/bench/bench/bench_data_open '$db'" \
  -n isql "isql-fb -q -user SYSDBA -i '$query' '$db' > /dev/null"

awk -F, 'NR > 1 { mean[$1] = $2 } END {
  printf "open 100,000 rows: tovmar %.3f s, isql-fb %.3f s, ratio %.2f (target <= 1.0)\n",
         mean["tovmar"], mean["isql"], mean["tovmar"] / mean["isql"] }' "$csv"
build/bench/bench/bench_data_open "$db" --memory | awk '{ print "memory: " $0 " (target ratio <= 2.5)" }'
