#pragma once

#include "qrprinter.h"
#include "sysutils.h"

#include <QString>

#include <memory>

TOVMAR_EXCEPTION_CLASS(EQRFileError, Exception)

// A prepared report on disk: the pages of a finished run, to be looked at and printed later
// without running the report again. The format is ours alone, big-endian throughout:
//
//   magic        11 bytes  "TOVMAR-QRP\n"
//   version      quint16   PreparedReportVersion
//   paper        2 x IEEE double: width and length in tenths of a millimetre, as laid out
//   page count   quint32
//   each page    quint32 length, then that many bytes: the page's QPicture data
//   checksum     32 bytes  SHA-256 of everything before it
//
// The checksum lets a damaged file be told apart from a good one before any of it is shown.
constexpr quint16 PreparedReportVersion = 1;

// The file type the preview's dialogs offer.
QString preparedReportFilter();
constexpr char16_t PreparedReportSuffix[] = u"QRP";

// Writes the pages of a finished output to `fileName`, replacing it only once the whole file is
// written. EQRFileError when the output is not finished or the file cannot be written.
void savePreparedReport(const TQRPrinter &pages, const QString &fileName);

// Reads a prepared report into a new output, finished and ready to show and print. EQRFileError
// when the file does not exist ("File does not exist"), is not a prepared report, is of a later
// version, is truncated or is damaged; nothing is returned then.
std::unique_ptr<TQRPrinter> loadPreparedReport(const QString &fileName);
