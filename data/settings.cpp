#include "settings.h"

#include "sysutils.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

QString TovmarSettings::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tovmar/tovmar.conf");
}

TovmarSettings TovmarSettings::load(const QString &fileName)
{
    TovmarSettings s;
    s.fileName = fileName;
    const QFileInfo info(fileName);
    if (!info.exists())
        return s;
    if (!info.isFile() || !info.isReadable())
        throw Exception(QStringLiteral("Cannot read the settings file %1").arg(fileName));

    QSettings ini(fileName, QSettings::IniFormat);
    if (ini.status() == QSettings::AccessError)
        throw Exception(QStringLiteral("Cannot read the settings file %1").arg(fileName));
    if (ini.status() == QSettings::FormatError)
        throw Exception(QStringLiteral("The settings file %1 is not a valid settings file").arg(fileName));

    // Keys are matched without regard to letter case, like the connection's own parameters.
    const QStringList keys = ini.allKeys();
    auto value = [&](const QString &key) -> std::optional<QString> {
        for (const QString &k : keys) {
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return ini.value(k).toString();
        }
        return std::nullopt;
    };
    if (auto v = value(QStringLiteral("Database")))
        s.database = *v;
    if (auto v = value(QStringLiteral("User_Name")); v && !v->isEmpty())
        s.userName = *v;
    if (auto v = value(QStringLiteral("Password")); v && !v->isEmpty()) {
        // As ssh and libpq do: a password is only trusted from a file nobody else can read.
        struct stat st {};
        const QByteArray path = QFile::encodeName(fileName);
        if (::stat(path.constData(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            s.passwordRefused = QStringLiteral(
                "The password in %1 is not used because other users can read that file. "
                "Make the file readable by its owner only (chmod 600 %1) and try again")
                .arg(fileName);
        } else {
            s.password = *v;
        }
    }
    return s;
}
