#pragma once

#include <QString>

// The connection settings: an INI file in the user's configuration folder
// (tovmar/tovmar.conf), keys Database, User_Name and Password in its [General] section (or before
// any section), names matched without regard to letter case.
//
// A value is the text after the "=" exactly as written, to the end of its line: commas,
// semicolons and "=" are part of it, and nothing is trimmed. A value in double quotes, as Qt
// writes one with special characters, is what lies inside them, with Qt's backslash escapes; so is
// an unquoted value with \\ or \" in it, as Qt writes those, and a leading "@@" stands for "@".
// Whatever could be read two ways (blanks at either end of an unquoted value, a backslash that
// starts no escape, a quote left open, a Qt variant "@Type(...)", a control character, a key set
// twice, text that is not UTF-8) refuses the whole file with a message that names the key and
// says how to write it; no value is ever changed on the way in. So does, naming the line, whatever
// would make a line vanish unseen: a file that is not UTF-8 text (UTF-16 above all, which Windows
// editors save as "Unicode"), lines ended by a carriage return alone, a NUL, or a byte order mark
// anywhere but at the very start, where one is allowed.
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
    // Reads `fileName`. A missing file gives the defaults. A file that cannot be read, that
    // belongs to another user, that is a symbolic link to nothing, or whose values cannot be
    // taken as written raises Exception naming the file; no message ever holds a value.
    static TovmarSettings load(const QString &fileName = defaultFileName());
};
