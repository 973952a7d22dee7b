#pragma once

#include <QString>

#include <optional>

// The connection settings: an INI file in the user's configuration folder
// (tovmar/tovmar.conf), keys Database, User_Name and Password.
struct TovmarSettings {
    QString database;
    QString userName = QStringLiteral("SYSDBA");
    QString password;
    // Why a password in the file is not honoured (the file can be read by others); empty when it
    // is honoured or there is none. Connecting fails with this text.
    QString passwordRefused;
    QString fileName;

    // The settings file's path for the user running the program.
    static QString defaultFileName();
    // Reads `fileName`. A missing file gives the defaults; a file that exists but cannot be read
    // or parsed raises EInOutError-like Exception naming the file.
    static TovmarSettings load(const QString &fileName = defaultFileName());
};
