#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

// The contract database stores its text as Windows-1252 and the connection asks for no character
// set, so every text crosses the wire as those single bytes. These convert without going through
// a general codec: the bulk copy decodes every text of every row.
namespace win1252 {

QString toUnicode(std::string_view bytes);
// Appends the UTF-8 form of `bytes` to `out`.
void appendUtf8(std::string_view bytes, std::string &out);
// Characters Windows-1252 cannot hold become '?'.
QByteArray fromUnicode(QStringView text);

} // namespace win1252
