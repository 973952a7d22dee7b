#include "data/settings.h"

#include "platform/db/sysutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr qint64 maxFileSize = 1 << 20;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void cannotRead(const QString &fileName, int error = 0)
{
    if (error != 0)
        throw Exception(QStringLiteral("Cannot read the settings file %1: %2").arg(fileName, systemReason(error)));
    throw Exception(QStringLiteral("Cannot read the settings file %1").arg(fileName));
}

QString linkTarget(const QByteArray &path)
{
    std::array<char, 4096> buf{};
    const ssize_t n = ::readlink(path.constData(), buf.data(), buf.size());
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buf.data(), qsizetype(n)));
}

// A missing file is no error, unless it is missing because a symbolic link on its way (the file
// itself or a folder above it) points nowhere: then the user has a file in mind that we cannot see.
void checkDanglingLink(const QString &fileName)
{
    const QString file = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    QString path = file;
    while (!path.isEmpty() && path != u'/') {
        const QByteArray native = QFile::encodeName(path);
        struct stat st { };
        if (::lstat(native.constData(), &st) == 0) {
            struct stat target { };
            if (!S_ISLNK(st.st_mode) || ::stat(native.constData(), &target) == 0)
                return;
            if (path == file) {
                throw Exception(QStringLiteral("The settings file %1 is a symbolic link to %2, which does not exist")
                                    .arg(fileName, linkTarget(native)));
            }
            throw Exception(QStringLiteral("The settings file %1 cannot be found: %2 is a symbolic link to %3, "
                                           "which does not exist")
                                .arg(fileName, path, linkTarget(native)));
        }
        path = QFileInfo(path).path();
    }
}

struct FileContents {
    QByteArray bytes;
    struct stat info { };
};

// Reads the file through one descriptor, so the owner and the mode checked are those of the very
// file read.
std::optional<FileContents> readFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking, so that a FIFO put in its place cannot hang start-up.
    const FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT) {
            checkDanglingLink(fileName);
            return std::nullopt;
        }
        if (error == ENOTDIR)
            return std::nullopt;
        cannotRead(fileName, error);
    }
    FileContents file;
    if (::fstat(fd.get(), &file.info) != 0)
        cannotRead(fileName, errno);
    if (!S_ISREG(file.info.st_mode))
        cannotRead(fileName);
    // Whoever owns the file decides where the program connects and what it sends there.
    if (file.info.st_uid != ::geteuid()) {
        throw Exception(QStringLiteral("The settings file %1 belongs to another user. tovmar only reads settings from "
                                       "a file that belongs to the user running it")
                            .arg(fileName));
    }
    if (file.info.st_size > maxFileSize)
        throw Exception(QStringLiteral("The settings file %1 is too large to be a settings file").arg(fileName));
    std::array<char, 8192> buf{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            cannotRead(fileName, errno);
        }
        if (n == 0)
            break;
        file.bytes.append(buf.data(), qsizetype(n));
        if (file.bytes.size() > maxFileSize)
            throw Exception(QStringLiteral("The settings file %1 is too large to be a settings file").arg(fileName));
    }
    return file;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads one value as the class comment describes. `key` and `fileName` only go into messages;
// the value never does.
class ValueReader
{
public:
    ValueReader(const QString &key, const QString &fileName)
        : m_key(key)
        , m_fileName(fileName)
    {
    }

    QString read(const QByteArray &raw) const
    {
        qsizetype from = 0;
        qsizetype to = raw.size();
        while (from < to && isBlank(raw[from]))
            ++from;
        while (to > from && isBlank(raw[to - 1]))
            --to;
        QString value;
        if (from < to && raw[from] == '"') {
            // Blanks outside the quotes are plainly not part of the value.
            value = quoted(raw.mid(from + 1, to - from - 1));
        } else {
            if (from != 0 || to != raw.size()) {
                refuse(QStringLiteral("has a blank at the start or end of its value. Remove it, or keep it by writing "
                                      "the value in double quotes: %1=\"...\"")
                           .arg(m_key));
            }
            value = unescaped(raw, false);
        }
        if (value.startsWith(QStringLiteral("@@"))) {
            // How Qt writes a text that begins with "@".
            value.remove(0, 1);
        } else if (value.startsWith(u'@')) {
            qsizetype i = 1;
            while (i < value.size() && value[i].isLetter())
                ++i;
            if (i > 1 && i < value.size() && value[i] == u'(') {
                refuse(QStringLiteral("holds a Qt variant (@Type(...)), not a text. Write the text itself; a text "
                                      "that begins with \"@\" is written with \"@@\""));
            }
        }
        for (const QChar c : std::as_const(value)) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                refuse(QStringLiteral("has a control character (such as a tab or a line break) in its value, which "
                                      "it cannot hold. Remove it"));
            }
        }
        return value;
    }

private:
    [[noreturn]] void refuse(const QString &problem) const
    {
        throw Exception(QStringLiteral("%1 in the settings file %2 %3").arg(m_key, m_fileName, problem));
    }

    QString quoted(const QByteArray &inner) const
    {
        // `inner` runs to the last non-blank character, which must be the closing quote; a quote
        // before it, unescaped, would make a list of Qt's or leave text outside the quotes.
        qsizetype i = 0;
        bool escaped = false;
        for (; i < inner.size(); ++i) {
            if (escaped)
                escaped = false;
            else if (inner[i] == '\\')
                escaped = true;
            else if (inner[i] == '"')
                break;
        }
        if (i != inner.size() - 1) {
            refuse(QStringLiteral("has a double quote at the start of its value that does not close at its end. "
                                  "Write a quoted value as %1=\"...\", with \\\" for a double quote and \\\\ for a "
                                  "backslash inside it")
                       .arg(m_key));
        }
        return unescaped(inner.left(i), true);
    }

    // Qt's backslash escapes; plain bytes in between must be UTF-8.
    QString unescaped(const QByteArray &text, bool inQuotes) const
    {
        QString out;
        qsizetype run = 0;
        auto flush = [&](qsizetype end) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            out += utf8.decode(QByteArrayView(text).sliced(run, end - run));
            if (utf8.hasError())
                refuse(QStringLiteral("is not UTF-8 text. Save the file as UTF-8"));
        };
        auto hexValue = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        auto addCode = [&](uint code) {
            if (code > 0xFFFF || QChar::isSurrogate(code))
                refuse(
                    QStringLiteral("has a backslash escape for no character in its value. Write the character itself"));
            out += QChar(char16_t(code));
        };
        qsizetype i = 0;
        while (i < text.size()) {
            if (text[i] != '\\') {
                ++i;
                continue;
            }
            flush(i);
            ++i;
            const char c = i < text.size() ? text[i] : '\0';
            static constexpr std::string_view simple = "abfnrtv\"'?\\";
            static constexpr std::string_view meaning = "\a\b\f\n\r\t\v\"'?\\";
            if (const size_t k = simple.find(c); c != '\0' && k != std::string_view::npos) {
                out += QLatin1Char(meaning[k]);
                ++i;
            } else if (c == 'x' && i + 1 < text.size() && hexValue(text[i + 1]) >= 0) {
                // As many hex digits as follow, as Qt reads them.
                uint code = 0;
                for (++i; i < text.size() && hexValue(text[i]) >= 0; ++i)
                    code = std::min<uint>(code * 16 + uint(hexValue(text[i])), 0x110000);
                addCode(code);
            } else if (c >= '0' && c <= '7') {
                uint code = 0;
                for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i)
                    code = std::min<uint>(code * 8 + uint(text[i] - '0'), 0x110000);
                addCode(code);
            } else if (inQuotes) {
                refuse(QStringLiteral("has a backslash that starts no escape in its quoted value. Write \\\\ for a "
                                      "backslash and \\\" for a double quote inside the quotes"));
            } else {
                refuse(QStringLiteral("has a backslash in its value that starts no escape. Write the value in double "
                                      "quotes with \\\\ for each backslash: %1=\"...\"")
                           .arg(m_key));
            }
            run = i;
        }
        flush(text.size());
        return out;
    }

    QString m_key;
    QString m_fileName;
};

struct RawSettings {
    std::optional<QString> database;
    std::optional<QString> userName;
    std::optional<QString> password;
};

// Windows editors save "Unicode" as UTF-16, with or without a byte order mark. Its lines still
// split at the line feed, but every key then has NULs between its letters and matches nothing, so
// the file would read as empty. Text that is mostly ASCII puts a NUL in every other byte.
bool isUtf16(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    qsizetype nulsAt[2] = {0, 0};
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0')
            ++nulsAt[i % 2];
    }
    return std::max(nulsAt[0], nulsAt[1]) * 4 > bytes.size();
}

bool isUtf8(const QByteArray &text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8.decode(text);
    return !utf8.hasError();
}

// What would make a line vanish without a word: it would match no key, or run into the next.
// Nothing of the line goes into the message, only where it is.
void checkLineIsText(const QByteArray &line, int number, const QString &fileName)
{
    auto refuse = [&](const QString &problem) {
        throw Exception(QStringLiteral("The settings file %1 %2").arg(fileName, problem.arg(number)));
    };
    if (line.contains('\0')) {
        refuse(QStringLiteral("has a NUL character on line %1, which no text holds. Remove it, or save the file again "
                              "as UTF-8 text"));
    }
    if (line.contains('\r')) {
        refuse(QStringLiteral("has a carriage return on line %1 that ends no line: lines ended by a carriage return "
                              "alone, as old Mac editors write them, run together into one. End each line with a line "
                              "feed, or a carriage return and a line feed"));
    }
    if (line.contains("\xEF\xBB\xBF")) {
        refuse(QStringLiteral("has a byte order mark (the invisible character U+FEFF) on line %1, which hides the key "
                              "after it. Remove it; only the very start of the file may hold one"));
    }
}

RawSettings parse(QByteArray bytes, const QString &fileName)
{
    if (isUtf16(bytes)) {
        throw Exception(QStringLiteral("The settings file %1 is UTF-16 text (what Windows calls \"Unicode\"), not "
                                       "UTF-8. Save the file as UTF-8")
                            .arg(fileName));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    RawSettings out;
    const std::array<std::pair<QString, std::optional<QString> *>, 3> keys{{
        {QStringLiteral("Database"), &out.database},
        {QStringLiteral("User_Name"), &out.userName},
        {QStringLiteral("Password"), &out.password},
    }};
    // Keys before any section belong to [General], as Qt has it.
    bool general = true;
    int number = 0;
    for (QByteArray line : bytes.split('\n')) {
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        checkLineIsText(line, number, fileName);
        const QByteArray trimmed = line.trimmed();
        const bool comment = trimmed.startsWith(';') || trimmed.startsWith('#');
        const qsizetype eq = line.indexOf('=');
        if (trimmed.startsWith('[')) {
            const qsizetype close = trimmed.lastIndexOf(']');
            const QByteArray name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            general = name.compare("General", Qt::CaseInsensitive) == 0;
        } else if (general && !comment && eq >= 0) {
            const QByteArray key = line.left(eq).trimmed();
            const auto known = std::find_if(keys.begin(), keys.end(), [&key](const auto &k) {
                return key.compare(k.first.toLatin1(), Qt::CaseInsensitive) == 0;
            });
            if (known != keys.end()) {
                const auto &[name, slot] = *known;
                if (slot->has_value()) {
                    throw Exception(QStringLiteral("%1 is set more than once in the settings file %2. Keep one %1 line")
                                        .arg(name, fileName));
                }
                // The value says itself, naming its key, when it is not UTF-8.
                *slot = ValueReader(name, fileName).read(line.mid(eq + 1));
                continue;
            }
        }
        if (!isUtf8(line)) {
            throw Exception(QStringLiteral("The settings file %1 is not UTF-8 text (line %2). Save the file as UTF-8")
                                .arg(fileName)
                                .arg(number));
        }
    }
    return out;
}

} // namespace

QString TovmarSettings::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tovmar/tovmar.conf");
}

TovmarSettings TovmarSettings::load(const QString &fileName)
{
    TovmarSettings s;
    s.fileName = fileName;
    const std::optional<FileContents> file = readFile(fileName);
    if (!file)
        return s;
    const RawSettings raw = parse(file->bytes, fileName);
    if (raw.database)
        s.database = *raw.database;
    if (raw.userName && !raw.userName->isEmpty())
        s.userName = *raw.userName;
    if (raw.password && !raw.password->isEmpty()) {
        // As ssh and libpq do: a password is only trusted from a file nobody else can read.
        if ((file->info.st_mode & 077) != 0) {
            s.passwordRefused = QStringLiteral("The password in %1 is not used because other users can read that file. "
                                               "Make the file readable by its owner only (chmod 600 %1) and try again")
                                    .arg(fileName);
        } else {
            s.password = *raw.password;
        }
    }
    return s;
}
