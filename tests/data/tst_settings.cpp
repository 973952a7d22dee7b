/*
 * Tests TovmarSettings::load, which reads database, user name and password from an INI-style
 * settings file. Data-driven rows write raw bytes to a file in one temporary folder, then check
 * either the values read back or the exact message of the exception thrown. That message names the
 * key, the file and often the line, but never the value. Other slots cover missing files, symbolic
 * links, non-regular files, files owned by another user, and a password kept out of a file others
 * can read. The last slot starts the real binary with a settings folder of its own, to show that
 * start-up uses the same reader and reports its refusals.
 */
#include "tests/support/firebirdfixture.h"
#include "tests/support/childprocess.h"
#include "data/settings.h"
#include "platform/db/sysutils.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The secret every refused file below carries somewhere; no message may show it.
constexpr auto secret = "s3cr3t"_L1;

// Returns false if the file cannot be opened, if fewer bytes are written than given, or if setting
// the permissions fails. The owner-only default matters: load keeps a password only from a file
// others cannot read, as passwordOnlyFromAPrivateFile shows.
bool writeFile(const QString &path, const QByteArray &bytes,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return f.setPermissions(permissions);
}

// The same text as another editor would save it.
QByteArray encoded(const QByteArray &utf8, QStringEncoder::Encoding encoding, bool byteOrderMark)
{
    // With byteOrderMark set, the encoding's byte order mark is written before the text.
    QStringEncoder encoder(encoding, byteOrderMark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder.encode(QString::fromUtf8(utf8));
}

// Empty when load threw nothing. A missing file throws nothing and gives defaults, so an empty
// result does not mean a file was read.
QString loadError(const QString &path)
{
    try {
        TovmarSettings::load(path);
    } catch (const Exception &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesAsWritten_data();
    void valuesAsWritten();
    void refused_data();
    void refused();
    void qtWrittenFilesReadBack_data();
    void qtWrittenFilesReadBack();
    void missingFileGivesDefaults();
    void danglingLink();
    void danglingFolderLink();
    void linkToAFileIsFollowed();
    void notAFile();
    void otherUsersFile();
    void passwordOnlyFromAPrivateFile();
    void realProgram_data();
    void realProgram();

private:
    // One temporary folder for all slots. Rows reuse fixed file names, and writeFile truncates
    // each one before writing.
    QTemporaryDir m_dir;
};

void tst_Settings::valuesAsWritten_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

    // The user name read when the file sets none, as most rows below expect.
    const QString sysdba = u"SYSDBA"_s;
    QTest::newRow("plain") << "[General]\nDatabase=host:/srv/db.fdb\nUser_Name=ANA\nPassword=abc\n"_ba
                           << u"host:/srv/db.fdb"_s << u"ANA"_s << u"abc"_s;
    // Qt's own reader would split the comma and semicolon rows into lists. Here the value is kept
    // whole as text.
    QTest::newRow("comma") << "[General]\nPassword=abc,def\n"_ba << QString() << sysdba << u"abc,def"_s;
    QTest::newRow("semicolon") << "[General]\nPassword=abc;def\n"_ba << QString() << sysdba << u"abc;def"_s;
    QTest::newRow("equals sign") << "[General]\nPassword=a=b\n"_ba << QString() << sysdba << u"a=b"_s;
    QTest::newRow("comma in the path") << "[General]\nDatabase=/srv/te,st.fdb\n"_ba << u"/srv/te,st.fdb"_s << sysdba
                                       << QString();
    QTest::newRow("hash and quote inside") << "[General]\nPassword=a#b\"c\n"_ba << QString() << sysdba << u"a#b\"c"_s;
    QTest::newRow("blank inside") << "[General]\nPassword=a b\n"_ba << QString() << sysdba << u"a b"_s;
    // Quotes keep blanks inside them. Blanks around the whole quoted value, and around the equals
    // sign, are dropped.
    QTest::newRow("quoted keeps its blanks")
        << "[General]\nPassword=\"  abc  \"\n"_ba << QString() << sysdba << u"  abc  "_s;
    QTest::newRow("quoted, blanks outside the quotes")
        << "[General]\nPassword = \"abc\" \n"_ba << QString() << sysdba << u"abc"_s;
    QTest::newRow("quoted with escapes") << "[General]\nPassword=\"a\\\"b\\\\c,d\"\n"_ba << QString() << sysdba
                                         << u"a\"b\\c,d"_s;
    QTest::newRow("escaped backslash, unquoted")
        << "[General]\nDatabase=C:\\\\dados\\\\x.fdb\n"_ba << u"C:\\dados\\x.fdb"_s << sysdba << QString();
    // A hex escape takes every hex digit that follows: \x41b is the one character U+041B, not "A"
    // followed by "b".
    QTest::newRow("hex escape") << "[General]\nPassword=\"\\x41b\"\n"_ba << QString() << sysdba << u"\u041b"_s;
    // @@ stands for a leading @. A single @ not in the @Type(...) form is kept as written.
    QTest::newRow("doubled @") << "[General]\nPassword=@@abc\n"_ba << QString() << sysdba << u"@abc"_s;
    QTest::newRow("single @") << "[General]\nPassword=@abc\n"_ba << QString() << sysdba << u"@abc"_s;
    QTest::newRow("UTF-8") << "[General]\nPassword=senh\xc3\xa1\xe2\x82\xac\n"_ba << QString() << sysdba << u"senhá€"_s;
    // A byte order mark is skipped only at the very start of the file; anywhere else is refused.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF[General]\nPassword=abc\n"_ba << QString() << sysdba << u"abc"_s;
    QTest::newRow("CRLF lines") << "[General]\r\nPassword=abc\r\nUser_Name=ANA\r\n"_ba << QString() << u"ANA"_s
                                << u"abc"_s;
    // Keys before any section count as [General]. The "set twice" rows treat them the same way.
    QTest::newRow("no section") << "Password=abc\n"_ba << QString() << sysdba << u"abc"_s;
    QTest::newRow("keys in any letter case")
        << "[general]\nPASSWORD=abc\nuser_name=ana\n"_ba << QString() << u"ana"_s << u"abc"_s;
    // Keys of other sections are not read, even a value with blanks that would be refused in
    // [General].
    QTest::newRow("other sections ignored")
        << "[General]\nPassword=abc\n[Other]\nPassword=x\nDatabase= odd \n"_ba << QString() << sysdba << u"abc"_s;
    // Lines starting with ; or #, even after blanks, are comments.
    QTest::newRow("comments and blank lines")
        << "; note\n# note\n\n[General]\n  ; Password=x\nPassword=abc\n"_ba << QString() << sysdba << u"abc"_s;
    // Empty values read as if they were absent, so the user name falls back to its default.
    QTest::newRow("empty values") << "[General]\nDatabase=\nUser_Name=\nPassword=\n"_ba << QString() << sysdba
                                  << QString();
    QTest::newRow("empty quoted") << "[General]\nPassword=\"\"\n"_ba << QString() << sysdba << QString();
    QTest::newRow("no final line break") << "[General]\nPassword=abc"_ba << QString() << sysdba << u"abc"_s;
}

void tst_Settings::valuesAsWritten()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, database);
    QFETCH(QString, userName);
    QFETCH(QString, password);
    const QString path = m_dir.filePath(u"tovmar.conf"_s);
    QVERIFY(writeFile(path, file));
    const TovmarSettings s = TovmarSettings::load(path);
    QCOMPARE(s.database, database);
    QCOMPARE(s.userName, userName);
    QCOMPARE(s.password, password);
    // writeFile made the file owner-only, so the password is kept and no refusal is recorded.
    QCOMPARE(s.passwordRefused, QString());
    QCOMPARE(s.fileName, path);
}

void tst_Settings::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    // Appended to each of the quote errors below.
    const QString quoteIt = u"Write a quoted value as Password=\"...\", with \\\" for a double quote and \\\\ for a "
                            "backslash inside it"_s;
    // %1 is the file's path, filled in by refused(). Every row holds the secret somewhere in its
    // value, and refused() checks that the message never shows it.
    QTest::newRow("leading blank") << "[General]\nPassword= s3cr3t\n"_ba
                                   << u"Password in the settings file %1 has a blank at the start or end of its value. "
                                      "Remove it, or keep it by writing the value in double quotes: Password=\"...\""_s;
    QTest::newRow("trailing blank") << "[General]\nDatabase=/srv/s3cr3t.fdb \n"_ba
                                    << u"Database in the settings file %1 has a blank at the start or end of its "
                                       "value. Remove it, or keep it by writing the value in double quotes: "
                                       "Database=\"...\""_s;
    QTest::newRow("trailing tab") << "[General]\nUser_Name=s3cr3t\t\n"_ba
                                  << u"User_Name in the settings file %1 has a blank at the start or end of its value. "
                                     "Remove it, or keep it by writing the value in double quotes: User_Name=\"...\""_s;
    QTest::newRow("quote left open") << "[General]\nPassword=\"s3cr3t\n"_ba
                                     << u"Password in the settings file %1 has a double quote at the start of its "
                                        "value that does not close at its end. "_s
            + quoteIt;
    QTest::newRow("text after the quotes") << "[General]\nPassword=\"s3cr3t\"x\n"_ba
                                           << u"Password in the settings file %1 has a double quote at the start of "
                                              "its value that does not close at its end. "_s
            + quoteIt;
    // A Qt list of quoted texts is refused as an unclosed quote rather than joined or cut.
    QTest::newRow("Qt list of quoted texts") << "[General]\nPassword=\"s3\", \"cr3t\"\n"_ba
                                             << u"Password in the settings file %1 has a double quote at the start of "
                                                "its value that does not close at its end. "_s
            + quoteIt;
    QTest::newRow("unknown escape") << "[General]\nPassword=s3cr3t\\s\n"_ba
                                    << u"Password in the settings file %1 has a backslash in its value that starts no "
                                       "escape. Write the value in double quotes with \\\\ for each backslash: "
                                       "Password=\"...\""_s;
    QTest::newRow("backslash at the end") << "[General]\nPassword=s3cr3t\\\n"_ba
                                          << u"Password in the settings file %1 has a backslash in its value that "
                                             "starts no escape. Write the value in double quotes with \\\\ for each "
                                             "backslash: Password=\"...\""_s;
    QTest::newRow("unknown escape in quotes") << "[General]\nPassword=\"s3cr3t\\d\"\n"_ba
                                              << u"Password in the settings file %1 has a backslash that starts no "
                                                 "escape in its quoted value. Write \\\\ for a backslash and \\\" for "
                                                 "a double quote inside the quotes"_s;
    QTest::newRow("Qt variant") << "[General]\nPassword=@Variant(\\0\\0\\0\\ns3cr3t)\n"_ba
                                << u"Password in the settings file %1 holds a Qt variant (@Type(...)), not a text. "
                                   "Write the text itself; a text that begins with \"@\" is written with \"@@\""_s;
    QTest::newRow("byte array") << "[General]\nDatabase=@ByteArray(s3cr3t)\n"_ba
                                << u"Database in the settings file %1 holds a Qt variant (@Type(...)), not a text. "
                                   "Write the text itself; a text that begins with \"@\" is written with \"@@\""_s;
    // The \n escape would give a line feed inside the value, so it is refused like a literal tab.
    QTest::newRow("escaped line break") << "[General]\nPassword=\"s3cr3t\\n\"\n"_ba
                                        << u"Password in the settings file %1 has a control character (such as a tab "
                                           "or a line break) in its value, which it cannot hold. Remove it"_s;
    QTest::newRow("tab inside") << "[General]\nPassword=s3\tcr3t\n"_ba
                                << u"Password in the settings file %1 has a control character (such as a tab or a "
                                   "line break) in its value, which it cannot hold. Remove it"_s;
    QTest::newRow("Windows path") << "[General]\nDatabase=C:\\s3cr3t\\db.fdb\n"_ba
                                  << u"Database in the settings file %1 has a backslash in its value that starts no "
                                     "escape. Write the value in double quotes with \\\\ for each backslash: "
                                     "Database=\"...\""_s;
    QTest::newRow("not UTF-8") << "[General]\nPassword=s3cr3t\xe1\n"_ba
                               << u"Password in the settings file %1 is not UTF-8 text. Save the file as UTF-8"_s;
    // What would otherwise read as an empty file, or lose a line without a word.
    const QByteArray windows = "[General]\r\nDatabase=/srv/s3cr3t.fdb\r\nPassword=s3cr3t\r\n"_ba;
    const QString utf16 = u"The settings file %1 is UTF-16 text (what Windows calls \"Unicode\"), not UTF-8. Save the "
                          "file as UTF-8"_s;
    QTest::newRow("UTF-16LE with a byte order mark") << encoded(windows, QStringEncoder::Utf16LE, true) << utf16;
    QTest::newRow("UTF-16LE without one") << encoded(windows, QStringEncoder::Utf16LE, false) << utf16;
    QTest::newRow("UTF-16BE with a byte order mark") << encoded(windows, QStringEncoder::Utf16BE, true) << utf16;
    QTest::newRow("UTF-16BE without one") << encoded(windows, QStringEncoder::Utf16BE, false) << utf16;
    const QString carriageReturn = u"The settings file %1 has a carriage return on line %2 that ends no line: lines "
                                   "ended by a carriage return alone, as old Mac editors write them, run together "
                                   "into one. End each line with a line feed, or a carriage return and a line feed"_s;
    QTest::newRow("carriage returns alone")
        << "[General]\rDatabase=/srv/s3cr3t.fdb\rPassword=s3cr3t\r"_ba << carriageReturn.arg(u"%1"_s, u"1"_s);
    QTest::newRow("carriage return alone after a key")
        << "[General]\nPassword=s3cr3t\rUser_Name=ana\n"_ba << carriageReturn.arg(u"%1"_s, u"2"_s);
    const QString byteOrderMark = u"The settings file %1 has a byte order mark (the invisible character U+FEFF) on "
                                  "line %2, which hides the key after it. Remove it; only the very start of the file "
                                  "may hold one"_s;
    QTest::newRow("byte order mark before a key")
        << "[General]\n\xEF\xBB\xBFPassword=s3cr3t\n"_ba << byteOrderMark.arg(u"%1"_s, u"2"_s);
    QTest::newRow("byte order mark twice at the start")
        << "\xEF\xBB\xBF\xEF\xBB\xBF[General]\nPassword=s3cr3t\n"_ba << byteOrderMark.arg(u"%1"_s, u"1"_s);
    QTest::newRow("files put together")
        << "\xEF\xBB\xBF[General]\nDatabase=db\n\xEF\xBB\xBF[General]\nPassword=s3cr3t\n"_ba
        << byteOrderMark.arg(u"%1"_s, u"3"_s);
    const QString nul = u"The settings file %1 has a NUL character on line %2, which no text holds. Remove it, or "
                        "save the file again as UTF-8 text"_s;
    QTest::newRow("NUL in a key") << "[General]\nPass\0word=s3cr3t\n"_ba << nul.arg(u"%1"_s, u"2"_s);
    QTest::newRow("NUL in a value") << "[General]\nDatabase=db\nPassword=s3\0cr3t\n"_ba << nul.arg(u"%1"_s, u"3"_s);
    const QString notUtf8 = u"The settings file %1 is not UTF-8 text (line %2). Save the file as UTF-8"_s;
    // The whole file is checked, so bad bytes in a comment, a key that is not read, or another
    // section are refused too.
    QTest::newRow("Latin-1 comment") << "; configura\xe7\xe3o\n[General]\nPassword=s3cr3t\n"_ba
                                     << notUtf8.arg(u"%1"_s, u"1"_s);
    QTest::newRow("Latin-1 key") << "[General]\nPassword=s3cr3t\nUsu\xe1rio=ana\n"_ba << notUtf8.arg(u"%1"_s, u"3"_s);
    QTest::newRow("Latin-1 in another section")
        << "[General]\nPassword=s3cr3t\n[Im\xf3veis]\n"_ba << notUtf8.arg(u"%1"_s, u"3"_s);
    // Duplicates are found regardless of letter case, as with keys elsewhere.
    QTest::newRow("set twice") << "[General]\nPassword=s3cr3t\npassword=other\n"_ba
                               << u"Password is set more than once in the settings file %1. Keep one Password line"_s;
    QTest::newRow("set twice, once before the section")
        << "User_Name=s3cr3t\n[General]\nUser_Name=ana\n"_ba
        << u"User_Name is set more than once in the settings file %1. Keep one User_Name line"_s;
}

void tst_Settings::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    const QString path = m_dir.filePath(u"refused.conf"_s);
    QVERIFY(writeFile(path, file));
    const QString message = loadError(path);
    // error.arg(path) fills the %1 left in each expected message.
    QCOMPARE(message, error.arg(path));
    QVERIFY(!message.contains(secret));
}

void tst_Settings::qtWrittenFilesReadBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("comma") << u"abc,def"_s;
    QTest::newRow("semicolon") << u"abc;def"_s;
    QTest::newRow("equals") << u"a=b"_s;
    QTest::newRow("blanks around") << u"  abc  "_s;
    QTest::newRow("backslashes") << u"C:\\dados\\x.fdb"_s;
    QTest::newRow("quotes") << u"say \"hi\""_s;
    QTest::newRow("backslash, comma and quote") << u"a\\,\"b"_s;
    QTest::newRow("leading @") << u"@abc"_s;
    QTest::newRow("leading @@") << u"@@abc"_s;
    QTest::newRow("@ and a comma") << u"@a,b"_s;
    QTest::newRow("looks like a variant") << u"@Variant(x)"_s;
    QTest::newRow("accents") << u"Tovmar Imóveis € ção"_s;
    QTest::newRow("hash") << u"#abc"_s;
    QTest::newRow("only blanks") << u"   "_s;
}

void tst_Settings::qtWrittenFilesReadBack()
{
    // Files that Qt's own writer made, as earlier versions of the program and other tools do.
    QFETCH(QString, value);
    const QString path = m_dir.filePath(u"qt.conf"_s);
    // Removes the previous row's file, so that QSettings does not merge old keys into this one.
    QFile::remove(path);
    {
        QSettings qt(path, QSettings::IniFormat);
        qt.setValue(u"Database"_s, value);
        qt.setValue(u"User_Name"_s, value);
        qt.setValue(u"Password"_s, value);
        // Writes the file before the block ends, and before status() is checked.
        qt.sync();
        QCOMPARE(qt.status(), QSettings::NoError);
    }
    // The writer leaves the file with its default permissions. It is made owner-only so the
    // password is not refused.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const TovmarSettings s = TovmarSettings::load(path);
    QCOMPARE(s.database, value);
    QCOMPARE(s.userName, value);
    QCOMPARE(s.password, value);
}

void tst_Settings::missingFileGivesDefaults()
{
    // Neither a missing file nor a missing folder is an error; both give the defaults.
    for (const QString &path : {m_dir.filePath(u"none.conf"_s), m_dir.filePath(u"no/such/folder/tovmar.conf"_s)}) {
        const TovmarSettings s = TovmarSettings::load(path);
        QCOMPARE(s.database, QString());
        QCOMPARE(s.userName, u"SYSDBA"_s);
        QCOMPARE(s.password, QString());
        QCOMPARE(s.passwordRefused, QString());
    }
}

void tst_Settings::danglingLink()
{
    const QString path = m_dir.filePath(u"dangling.conf"_s);
    const QString target = m_dir.filePath(u"gone.conf"_s);
    // The link's target never exists, so the link dangles.
    QVERIFY(QFile::link(target, path));
    QCOMPARE(loadError(path),
             u"The settings file %1 is a symbolic link to %2, which does not exist"_s.arg(path, target));
}

void tst_Settings::danglingFolderLink()
{
    const QString folder = m_dir.filePath(u"tovmar-link"_s);
    // The relative target is looked up from the link's own folder, and the message names that
    // folder link rather than the file inside it.
    QVERIFY(QFile::link(u"moved-away"_s, folder));
    const QString path = folder + u"/tovmar.conf"_s;
    QCOMPARE(loadError(path),
             u"The settings file %1 cannot be found: %2 is a symbolic link to moved-away, which "
             "does not exist"_s.arg(path, folder));
}

void tst_Settings::linkToAFileIsFollowed()
{
    const QString target = m_dir.filePath(u"real.conf"_s);
    QVERIFY(writeFile(target, "[General]\nPassword=abc\n"));
    const QString path = m_dir.filePath(u"link.conf"_s);
    QVERIFY(QFile::link(target, path));
    // The target's contents are read through the link.
    QCOMPARE(TovmarSettings::load(path).password, u"abc"_s);
}

void tst_Settings::notAFile()
{
    const QString folder = m_dir.filePath(u"folder.conf"_s);
    QVERIFY(QDir().mkpath(folder));
    // A folder in the file's place gets only the generic read message.
    QCOMPARE(loadError(folder), u"Cannot read the settings file %1"_s.arg(folder));
    // A FIFO in its place neither blocks start-up nor is read.
    const QString fifo = m_dir.filePath(u"fifo.conf"_s);
    // mkfifo returns 0 on success. The file is made owner-only so only its type can cause the
    // refusal.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(loadError(fifo), u"Cannot read the settings file %1"_s.arg(fifo));
}

void tst_Settings::otherUsersFile()
{
    const QString path = m_dir.filePath(u"theirs.conf"_s);
    QVERIFY(writeFile(path, "[General]\nDatabase=their-server:/x.fdb\nPassword=s3cr3t\n"));
    // Only the superuser can give a file away; nobody's user id stands for another user.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    // chown fails without the superuser's rights, so the test skips rather than failing.
    if (::chown(QFile::encodeName(path).constData(), other, gid_t(-1)) != 0)
        QSKIP("cannot give a file to another user here");
    const QString message = loadError(path);
    QCOMPARE(message,
             u"The settings file %1 belongs to another user. tovmar only reads settings from a file that "
             "belongs to the user running it"_s.arg(path));
    QVERIFY(!message.contains(secret));
}

void tst_Settings::passwordOnlyFromAPrivateFile()
{
    const QString path = m_dir.filePath(u"shared.conf"_s);
    // Readable by group and others.
    QVERIFY(writeFile(path, "[General]\nDatabase=db\nPassword=s3cr3t\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const TovmarSettings s = TovmarSettings::load(path);
    QCOMPARE(s.database, u"db"_s);
    // The rest of the file is still read. Only the password is dropped, with the reason in
    // passwordRefused rather than an exception.
    QCOMPARE(s.password, QString());
    QCOMPARE(s.passwordRefused,
             u"The password in %1 is not used because other users can read that file. Make the "
             "file readable by its owner only (chmod 600 %1) and try again"_s.arg(path));
    // The same text in an owner-only file gives the password back.
    QVERIFY(writeFile(path, "[General]\nDatabase=db\nPassword=s3cr3t\n", QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(TovmarSettings::load(path).password, u"s3cr3t"_s);
}

void tst_Settings::realProgram_data()
{
    // database is the Database value, with %1 for the link's path; extra is appended after the
    // User_Name line; exitCode is the program's expected exit; output is the last line expected,
    // or the refusal message, with %1 for the settings file.
    QTest::addColumn<QByteArray>("database");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("utf16"); // the file as Windows editors save "Unicode"
    // %1 in the output is the settings file.
    QTest::newRow("comma and semicolon in the path") << "%1"_ba << QByteArray() << 0 << u"rows|Ana,Bia"_s << false;
    QTest::newRow("quoted, as Qt writes it") << "\"%1\""_ba << QByteArray() << 0 << u"rows|Ana,Bia"_s << false;
    QTest::newRow("saved as UTF-16") << "%1"_ba
                                     << "Password=s3cr3t\n"_ba << 1
                                     << u"The settings file %1 is UTF-16 text (what Windows calls \"Unicode\"), not "
                                        "UTF-8. Save the file as UTF-8"_s
                                     << true;
    // The blank before the path is refused at start-up, with exit code 1.
    QTest::newRow("blank before the path") << " %1"_ba << QByteArray() << 1
                                           << u"Database in the settings file %1 has a blank at the start or end of "
                                              "its value. Remove it, or keep it by writing the value in double "
                                              "quotes: Database=\"...\""_s
                                           << false;
    QTest::newRow("a Qt variant for a password") << "%1"_ba
                                                 << "Password=@Variant(\\0\\0\\0\\ns3cr3t)\n"_ba << 1
                                                 << u"Password in the settings file %1 holds a Qt variant "
                                                    "(@Type(...)), not a text. Write the text itself; a text that "
                                                    "begins with \"@\" is written with \"@@\""_s
                                                 << false;
}

void tst_Settings::realProgram()
{
    // The real binary, started with a settings folder of our own, generates the month from an
    // embedded database whose path Qt's reader would have cut at the comma or the semicolon.
    QFETCH(QByteArray, database);
    QFETCH(QByteArray, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(bool, utf16);
    // TOVMAR_BINARY is the program's path, built into the test.
    QVERIFY(QFile::exists(QString::fromUtf8(TOVMAR_BINARY)));

    using namespace testsupport;
    ThrowawayDatabase db;
    QVERIFY2(db.isValid(), qPrintable(db.errorString()));
    // The month the main window preselects: the one before this.
    const QDate day = QDate::currentDate().addMonths(-1).addDays(1 - QDate::currentDate().day()).addDays(9);
    auto row = [&](const char *owner) {
        ReportRow r;
        r.date = day;
        r.proprietario = QString::fromUtf8(owner);
        r.aluguel = 1000;
        r.situacao = u"ATIVADO"_s;
        return r;
    };
    QVERIFY2(db.runScript(reportSchemaScript() + reportRowsScript({row("Ana"), row("Bia")})),
             qPrintable(db.errorString()));

    QTemporaryDir home;
    // A folder whose name holds a comma and a semicolon. Inside it, a symbolic link leads to the
    // database file.
    const QString odd = home.filePath(u"te,st;1"_s);
    QVERIFY(QDir().mkpath(odd));
    const QString link = odd + u"/contratos.fdb"_s;
    QVERIFY(QFile::link(db.filePath(), link));
    QVERIFY(QDir().mkpath(home.filePath(u"tovmar"_s)));
    const QString settings = home.filePath(u"tovmar/tovmar.conf"_s);
    // A copy of database is taken because replace changes it in place. %1 becomes the link's path.
    const QByteArray text = "[General]\nDatabase="_ba + QByteArray(database).replace("%1", link.toUtf8())
        + "\nUser_Name=SYSDBA\n"_ba + extra;
    // The utf16 row saves the same text as UTF-16LE with a byte order mark.
    QVERIFY(writeFile(settings, utf16 ? encoded(text, QStringEncoder::Utf16LE, true) : text));

    ChildOptions options;
    options.deadline = 2 * LongWait;
    QProcessEnvironment &env = options.environment;
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // XDG_CONFIG_HOME points the program's configuration folder at home, where tovmar/tovmar.conf
    // was written.
    env.insert(u"XDG_CONFIG_HOME"_s, home.path());
    env.insert(u"LD_PRELOAD"_s, QString::fromUtf8(TOVMAR_TEST_DRIVER));
    env.insert(u"TOVMAR_TEST_ACTION"_s, u"gerar"_s);
    // Under AddressSanitizer the preloaded driver comes before the sanitizer's runtime.
    const QString asan = env.value(u"ASAN_OPTIONS"_s);
    // Keeps any options already set, joined with ":".
    env.insert(u"ASAN_OPTIONS"_s, (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_s);
    const ChildResult process = runChild(QString::fromUtf8(TOVMAR_BINARY), {}, options);
    const QString errors = process.report();
    QVERIFY2(process.failure.isEmpty() && process.exitCode == exitCode, qPrintable(errors));
    // Empty lines are skipped, so the last line is the last line with text.
    const QStringList lines = QString::fromUtf8(process.output).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(errors));
    // Fills in the settings file's path where the expected text has %1.
    const QString expected = output.contains(u"%1"_s) ? output.arg(settings) : output;
    if (exitCode == 0) {
        QCOMPARE(lines.last(), expected);
        // No line of a message box on success.
        QVERIFY2(!lines.join(u'\n').contains(u"box|"_s), qPrintable(lines.join(u'\n')));
    } else {
        // The start-up failure box, and no main window.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(u"box|Application Error|"_s), qPrintable(lines.first()));
        // The start-up box ends every message with a full stop.
        QVERIFY2(lines.first().endsWith(u"\\n"_s + expected + u".\\n"_s), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(secret));
    }
}

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
