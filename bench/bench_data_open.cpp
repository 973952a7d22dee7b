// Opens the report rows of a month the way "Gerar" does (query, then the client dataset, which
// runs the procedure again and copies every row) and reports the in-memory table's footprint
// against the rows' raw size. Run by bench/data-open.sh beside isql-fb on the same rows.
#include "data/dataModCad.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <malloc.h>

namespace {
// Bytes the program holds from malloc, counting the large blocks glibc serves straight from
// mmap (the row index of a big table is one), which the heap's own figure leaves out. The
// table's full-size chunks are mapped by the table itself and are added from its own count.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE [--memory]\n", argv[0]);
        return 2;
    }
    TovmarSettings settings;
    settings.database = QString::fromLocal8Bit(argv[1]);
    try {
        TdmdCadastro dm(nullptr, settings);
        dm.sqlTovmar->Close();
        dm.cdsTovmar->Close();
        dm.sqlTovmar->setCommandText(QStringLiteral("SELECT * FROM REL_QUINTELORA(:DT_INI, :DT_FIM)"));
        dm.sqlTovmar->ParamByName(QStringLiteral("DT_INI")).setAsDate(QDate(2026, 11, 1));
        dm.sqlTovmar->ParamByName(QStringLiteral("DT_FIM")).setAsDate(QDate(2026, 11, 30));
        dm.sqlTovmar->Open();
        const size_t before = heapInUse();
        dm.cdsTovmar->Open();

        if (argc > 2 && QByteArray(argv[2]) == "--memory") {
            // Raw size: the texts' bytes as the database holds them plus 8 bytes an amount.
            size_t raw = 0;
            const int rows = dm.cdsTovmar->RecordCount();
            for (dm.cdsTovmar->First(); !dm.cdsTovmar->Eof(); dm.cdsTovmar->Next()) {
                for (TField *f : dm.cdsTovmar->Fields()) {
                    if (f->DataType() == TFieldType::ftFloat)
                        raw += 8;
                    else
                        raw += size_t(f->AsString().toLatin1().size());
                }
            }
            // Counted after every row was read, so that the blocks the table keeps unpacked for
            // its readers are in.
            const size_t after = heapInUse() + dm.cdsTovmar->mappedMemory();
            std::printf("rows=%d raw_bytes=%zu table_bytes=%zu ratio=%.2f\n", rows, raw, after - before,
                        double(after - before) / double(raw));
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
