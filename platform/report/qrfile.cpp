#include "platform/report/qrfile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr char Magic[] = "TOVMAR-QRP\n";
constexpr qsizetype MagicSize = sizeof(Magic) - 1;
constexpr qsizetype ChecksumSize = 32;
constexpr auto Checksum = QCryptographicHash::Sha256;

QString displayName(const QString &fileName)
{
    return QFileInfo(fileName).fileName();
}

// Writes through a running checksum.
class Writer
{
public:
    Writer(QSaveFile &file)
        : m_file(file)
        , m_hash(Checksum)
    {
    }

    void bytes(const QByteArray &data)
    {
        m_hash.addData(data);
        put(data);
    }
    void u16(quint16 v)
    {
        bytes(encode([v](QDataStream &s) { s << v; }));
    }
    void u32(quint32 v)
    {
        bytes(encode([v](QDataStream &s) { s << v; }));
    }
    void f64(double v)
    {
        bytes(encode([v](QDataStream &s) { s << v; }));
    }
    void checksum() { put(m_hash.result()); }
    [[noreturn]] void fail()
    {
        throw EQRFileError(u"Cannot write %1: %2"_s.arg(displayName(m_file.fileName()), m_file.errorString()));
    }

private:
    // The system may take only part of a write (a file-size limit, a full disk); writing the rest
    // then fails with its reason.
    void put(const QByteArray &data)
    {
        for (qsizetype done = 0; done < data.size();) {
            const qint64 n = m_file.write(data.constData() + done, data.size() - done);
            if (n <= 0)
                fail();
            done += n;
        }
    }

    template <class F>
    static QByteArray encode(F put)
    {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s.setByteOrder(QDataStream::BigEndian);
        s.setFloatingPointPrecision(QDataStream::DoublePrecision);
        put(s);
        return out;
    }

    QSaveFile &m_file;
    QCryptographicHash m_hash;
};

// Reads through a running checksum and tells a file that ends early from one that is damaged.
class Reader
{
public:
    Reader(QIODevice &file, const QString &name)
        : m_file(file)
        , m_name(name)
        , m_hash(Checksum)
    {
    }

    qint64 remaining() const { return m_file.size() - m_file.pos(); }

    QByteArray bytes(qint64 count)
    {
        if (count > remaining())
            truncated();
        const QByteArray data = m_file.read(count);
        if (data.size() != count)
            unreadable();
        m_hash.addData(data);
        return data;
    }
    quint16 u16() { return decode<quint16>(2); }
    // Passes over `count` bytes, checksum included, without holding them.
    void skip(qint64 count)
    {
        if (count > remaining())
            truncated();
        for (qint64 left = count; left > 0;) {
            const QByteArray data = m_file.read(std::min<qint64>(left, 1 << 20));
            if (data.isEmpty())
                unreadable();
            m_hash.addData(data);
            left -= data.size();
        }
    }
    quint32 u32() { return decode<quint32>(4); }
    double f64() { return decode<double>(8); }

    void checksum()
    {
        const QByteArray expected = m_hash.result();
        if (remaining() < ChecksumSize)
            truncated();
        const QByteArray stored = m_file.read(ChecksumSize);
        if (stored.size() != ChecksumSize)
            unreadable();
        if (stored != expected || remaining() != 0)
            damaged();
    }

    [[noreturn]] void truncated()
    {
        throw EQRFileError(u"The prepared report file %1 is incomplete: it ends before its last page"_s.arg(m_name));
    }
    [[noreturn]] void damaged() { throw EQRFileError(u"The prepared report file %1 is damaged"_s.arg(m_name)); }
    [[noreturn]] void unreadable() { throw EQRFileError(u"Cannot read %1: %2"_s.arg(m_name, m_file.errorString())); }

private:
    template <class T>
    T decode(qint64 size)
    {
        const QByteArray data = bytes(size);
        QDataStream s(data);
        s.setByteOrder(QDataStream::BigEndian);
        s.setFloatingPointPrecision(QDataStream::DoublePrecision);
        T value{};
        s >> value;
        return value;
    }

    QIODevice &m_file;
    QString m_name;
    QCryptographicHash m_hash;
};

bool plausiblePaper(double tenths)
{
    return std::isfinite(tenths) && tenths >= MinPaper && tenths <= MaxPaper;
}

} // namespace

QString preparedReportFilter()
{
    return u"Prepared report file (*.QRP *.qrp)"_s;
}

void savePreparedReport(const TQRPrinter &pages, const QString &fileName)
{
    if (!pages.isFinished())
        throw EQRFileError(u"The report is still being prepared: nothing was saved"_s);
    if (pages.endedByError())
        throw EQRFileError(u"The report ended with an error before it was complete: nothing was saved"_s);
    QSaveFile file(fileName);
    // Unbuffered, so that a write the system refuses fails where it happens: Qt's commit() misses
    // a failure of the buffer's last flush and would put the cut file in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EQRFileError(u"Cannot write %1: %2"_s.arg(displayName(fileName), file.errorString()));
    Writer out(file);
    out.bytes(QByteArray(Magic, MagicSize));
    out.u16(PreparedReportVersion);
    out.f64(pages.paperWidth().value());
    out.f64(pages.paperLength().value());
    const int count = pages.pageCount();
    out.u32(quint32(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray data = pages.store().data(i);
        out.u32(quint32(data.size()));
        out.bytes(data);
    }
    out.checksum();
    if (!file.commit())
        out.fail();
}

std::unique_ptr<TQRPrinter> loadPreparedReport(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw EQRFileError(u"File does not exist"_s);
    const QString name = displayName(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EQRFileError(u"Cannot open %1: %2"_s.arg(name, file.errorString()));
    return loadPreparedReport(file, name);
}

std::unique_ptr<TQRPrinter> loadPreparedReport(QIODevice &file, const QString &name)
{
    if (file.size() < MagicSize || file.peek(MagicSize) != QByteArray(Magic, MagicSize))
        throw EQRFileError(u"%1 is not a prepared report file"_s.arg(name));
    Reader in(file, name);
    in.bytes(MagicSize);
    const quint16 version = in.u16();
    if (version == 0)
        in.damaged();
    if (version < PreparedReportVersion)
        throw EQRFileError(u"%1 was saved by an earlier version of the program in a format this one no longer "
                           "reads; prepare the report again and save it anew"_s.arg(name));
    if (version > PreparedReportVersion)
        throw EQRFileError(u"%1 was saved by a later version of the program (prepared report format %2); "
                           "this one reads format %3"_s.arg(name)
                               .arg(version)
                               .arg(PreparedReportVersion));
    const double width = in.f64();
    const double length = in.f64();
    if (!plausiblePaper(width) || !plausiblePaper(length))
        in.damaged();
    const quint32 count = in.u32();
    // Every page takes at least its length field: a count past that cannot be read.
    if (qint64(count) * 4 > in.remaining())
        in.truncated();
    if (count == 0 || count > MaxPreparedPages)
        in.damaged();

    auto pages = std::make_unique<TQRPrinter>();
    pages->setPaper(Tenths(width), Tenths(length));
    // A page that fails its checks is not kept; the rest is still read, so that a file damaged
    // in transit is told apart, by its checksum, from one written that way.
    QString fault;
    const auto cannotBeShown = [&name](const QString &why) {
        return EQRFileError(u"The prepared report file %1 cannot be shown: %2"_s.arg(name, why));
    };
    for (quint32 i = 0; i < count; ++i) {
        const quint32 size = in.u32();
        if (size > quint32(TQRPageLimits::MaxPageBytes)) {
            // No report makes such a page, but a file holding one whole may be sound: say so
            // unless the checksum says otherwise. One the file cannot hold is not read at all.
            const QString why =
                u"page %1 is too large: %2 bytes, more than the %3 a page may hold"_s.arg(i + 1).arg(size).arg(
                    TQRPageLimits::MaxPageBytes);
            if (size > in.remaining())
                throw cannotBeShown(why);
            in.skip(size);
            if (fault.isEmpty())
                fault = why;
            continue;
        }
        const QByteArray data = in.bytes(size);
        if (!fault.isEmpty())
            continue;
        const QString why = checkPage(data);
        if (why.isEmpty())
            pages->appendPage(data);
        else
            fault = u"page %1: %2"_s.arg(i + 1).arg(why);
    }
    in.checksum();
    if (!fault.isEmpty())
        throw cannotBeShown(fault);
    pages->finish();
    return pages;
}
