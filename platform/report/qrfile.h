#pragma once

#include "platform/report/qrprinter.h"
#include "platform/db/sysutils.h"

#include <QString>

#include <memory>

class QIODevice;

TOVMAR_EXCEPTION_CLASS(EQRFileError, Exception)

// A prepared report on disk: the pages of a finished run, to be looked at and printed later
// without running the report again. The format is ours alone, big-endian throughout:
//
//   magic        11 bytes  "TOVMAR-QRP\n"
//   version      quint16   PreparedReportVersion
//   paper        2 x IEEE double: width and length in tenths of a millimetre, as laid out
//   page count   quint32
//   each page    quint32 length, then that many bytes: the page's drawing records (qrpage.h)
//   checksum     32 bytes  SHA-256 of everything before it
//
// The checksum tells a damaged file from a good one; it proves nothing about who wrote it. A
// file may come from anyone, so the loader checks every count, length, size, position, font
// and text against fixed bounds before a page is kept, and refuses the file whole otherwise.
// Earlier formats are refused, and the report must be prepared again: format 1 held Qt pictures,
// which cannot be checked that way, and format 2 drew text with its glyphs' own advances, which
// would print it short of its designed edges.
constexpr quint16 PreparedReportVersion = 3;
constexpr quint32 MaxPreparedPages = 100000;
// Paper between 1 cm and 2 m, in tenths of a millimetre.
constexpr double MinPaper = 100.0;
constexpr double MaxPaper = 20000.0;

// The file type the preview's dialogs offer.
QString preparedReportFilter();
constexpr char16_t PreparedReportSuffix[] = u"QRP";

// Writes the pages of a finished output to `fileName`, replacing it only once the whole file is
// written. EQRFileError when the output is not finished or the file cannot be written.
void savePreparedReport(const TQRPrinter &pages, const QString &fileName);

// Reads a prepared report into a new output, finished and ready to show and print. EQRFileError
// when the file does not exist ("File does not exist"), is not a prepared report, is of another
// version, is truncated, is damaged, or holds a page that is too large, would take too long to
// draw (qrpage.h) or cannot be drawn; nothing is returned then.
std::unique_ptr<TQRPrinter> loadPreparedReport(const QString &fileName);
// The same from an open device holding the file's bytes; `name` is what messages call it.
std::unique_ptr<TQRPrinter> loadPreparedReport(QIODevice &device, const QString &name);
