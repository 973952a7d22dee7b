#include "qrprinter.h"

#include <QMutexLocker>
#include <QPageLayout>
#include <QPageSize>

#include <algorithm>
#include <cmath>

const TQRDrawnItem *TQRPageRecord::find(const QString &component, int occurrence) const
{
    for (const TQRDrawnItem &item : items) {
        if (item.component == component && occurrence-- == 0)
            return &item;
    }
    return nullptr;
}

QStringList TQRPageRecord::texts(const QString &component) const
{
    QStringList out;
    for (const TQRDrawnItem &item : items) {
        if (item.component == component && item.kind == TQRDrawnItem::Text)
            out.append(item.text);
    }
    return out;
}

QRectF TQRPagePainter::units(const TenthsRect &box)
{
    return QRectF(units(box.left), units(box.top), units(box.width), units(box.height));
}

void TQRPagePainter::begin(QPainter *painter, QPaintDevice *device, Tenths paperLength)
{
    m_font = nullptr;
    m_painter = painter;
    if (!m_painter->isActive())
        m_painter->begin(device);
    // The device's own unit is a pixel at its resolution; pages are drawn in twips.
    m_painter->resetTransform();
    m_painter->scale(device->logicalDpiX() / 1440.0, device->logicalDpiY() / 1440.0);
    m_painter->setPen(QPen(Qt::black, 0));
    m_painter->setBrush(Qt::NoBrush);
    m_pdf = nullptr;
    resetInk(paperLength);
}

void TQRPagePainter::begin(TQRPdfWriter *pdf, Tenths paperLength)
{
    m_font = nullptr;
    m_pdf = pdf;
    resetInk(paperLength);
}

void TQRPagePainter::resetInk(Tenths paperLength)
{
    const size_t strips = size_t(std::max(1.0, std::ceil(units(paperLength) / StripHeight))) + 1;
    m_ink.resize(strips);
    for (auto &strip : m_ink)
        strip.clear();
}

void TQRPagePainter::addInk(const QRectF &area)
{
    // A device pixel or so of slack: glyphs and cosmetic pens reach a little past their box.
    const QRectF a = area.adjusted(-15, -15, 15, 15);
    const auto last = qsizetype(m_ink.size()) - 1;
    const qsizetype from = std::clamp<qsizetype>(qsizetype(std::floor(a.top() / StripHeight)), 0, last);
    const qsizetype to = std::clamp<qsizetype>(qsizetype(std::floor(a.bottom() / StripHeight)), 0, last);
    for (qsizetype i = from; i <= to; ++i)
        m_ink[size_t(i)].push_back(a);
}

bool TQRPagePainter::coversInk(const QRectF &area) const
{
    const auto last = qsizetype(m_ink.size()) - 1;
    const qsizetype from = std::clamp<qsizetype>(qsizetype(std::floor(area.top() / StripHeight)), 0, last);
    const qsizetype to = std::clamp<qsizetype>(qsizetype(std::floor(area.bottom() / StripHeight)), 0, last);
    for (qsizetype i = from; i <= to; ++i) {
        for (const QRectF &ink : m_ink[size_t(i)]) {
            if (ink.intersects(area))
                return true;
        }
    }
    return false;
}

void TQRPagePainter::fillWhite(const TenthsRect &box)
{
    const QRectF area = units(box);
    if (!coversInk(area))
        return;
    if (m_pdf)
        m_pdf->fillWhite(area);
    else
        m_painter->fillRect(area, Qt::white);
}

void TQRPagePainter::text(Tenths left, Tenths top, Tenths width, const TQRTextMetrics &metrics, const QString &line)
{
    if (m_font != &metrics) {
        m_font = &metrics;
        m_drawingFont = std::make_unique<QFont>(metrics.drawingFont(UnitsPerPoint));
        if (m_pdf)
            m_pdf->setFont(*m_drawingFont);
        else
            m_painter->setFont(*m_drawingFont);
    }
    const Tenths baseline = top + Tenths::fromPixels(metrics.ascent());
    if (m_pdf)
        m_pdf->text(QPointF(units(left), units(baseline)), line);
    else
        m_painter->drawText(QPointF(units(left), units(baseline)), line);
    addInk(QRectF(units(left), units(top), units(width), units(Tenths::fromPixels(metrics.lineHeight()))));
}

void TQRPagePainter::line(Tenths x1, Tenths y1, Tenths x2, Tenths y2)
{
    const QPointF a(units(x1), units(y1));
    const QPointF b(units(x2), units(y2));
    if (m_pdf)
        m_pdf->line(a, b);
    else
        m_painter->drawLine(a, b);
    addInk(QRectF(a, b).normalized());
}

void TQRPagePainter::rectangle(const TenthsRect &box)
{
    const QRectF area = units(box);
    if (m_pdf) {
        m_pdf->rectangle(area);
    } else {
        m_painter->setBrush(Qt::white);
        m_painter->drawRect(area);
        m_painter->setBrush(Qt::NoBrush);
    }
    addInk(area);
}

void TQRPagePainter::record(TQRDrawnItem item)
{
    if (m_record)
        m_record->items.push_back(std::move(item));
}

TQRPrinter::TQRPrinter(QObject *parent)
    : QObject(parent)
{
}

TQRPrinter::TQRPrinter(QPrinter *printer, int firstPage, int lastPage, QObject *parent)
    : QObject(parent)
    , m_printer(printer)
    , m_firstPage(firstPage)
    , m_lastPage(lastPage)
{
}

TQRPrinter::~TQRPrinter()
{
    // A run that ended by an exception has already closed its page and its print job; this is
    // for an output dropped half-way by its owner.
    if (m_pagePainter.m_pdf)
        m_pagePainter.m_pdf = nullptr;
    else if (m_pagePainter.m_painter->isActive())
        m_pagePainter.m_painter->end();
    if (m_printerPainter.isActive())
        m_printerPainter.end();
    // m_pdf ends its file with the pages finished so far as it goes.
}

QPicture TQRPrinter::page(int pageNumber) const
{
    return m_store.picture(pageNumber - 1);
}

void TQRPrinter::drawPage(QPainter &painter, int pageNumber) const
{
    painter.drawPicture(QPointF(0, 0), page(pageNumber));
}

namespace {
[[noreturn]] void throwWriteError(const QString &file, const QString &reason)
{
    throw EQRPrintError(QStringLiteral("Cannot write %1: %2").arg(file, reason));
}

bool inRange(int page, int first, int last)
{
    return (first <= 0 || page >= first) && (last <= 0 || page <= last);
}
} // namespace

void preparePrinterPaper(QPrinter *printer, Tenths paperWidth, Tenths paperLength)
{
    const bool landscape = paperWidth > paperLength;
    const QSizeF portrait(std::min(paperWidth, paperLength).millimetres(),
                          std::max(paperWidth, paperLength).millimetres());
    const QPageSize size(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyOrientationMatch);
    printer->setFullPage(true);
    printer->setPageLayout(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

bool TQRPrinter::print(QPrinter *printer, int firstPage, int lastPage) const
{
    preparePrinterPaper(printer, paperWidth(), paperLength());
    QPainter painter;
    const int pages = m_store.count();
    for (int n = 1; n <= pages; ++n) {
        if (!inRange(n, firstPage, lastPage))
            continue;
        if (!painter.isActive()) {
            if (!painter.begin(printer))
                return false;
        } else {
            printer->newPage();
        }
        drawPage(painter, n);
    }
    return true;
}

void TQRPrinter::requestStop(TQRStopMode mode)
{
    TQRStopMode none = TQRStopMode::None;
    m_stop.compare_exchange_strong(none, mode);
}

TQRPageRecord TQRPrinter::pageRecord(int pageNumber) const
{
    QMutexLocker lock(&m_recordMutex);
    if (pageNumber < 1 || pageNumber > int(m_records.size()))
        return TQRPageRecord();
    return m_records[size_t(pageNumber - 1)];
}

void TQRPrinter::beginOutput(Tenths paperWidth, Tenths paperLength)
{
    m_paperWidth = paperWidth;
    m_paperLength = paperLength;
    if (m_printer)
        preparePrinterPaper(m_printer, paperWidth, paperLength);
}

void TQRPrinter::setPaper(Tenths paperWidth, Tenths paperLength)
{
    m_paperWidth = paperWidth;
    m_paperLength = paperLength;
}

void TQRPrinter::appendPage(const QByteArray &pictureData)
{
    m_store.append(pictureData);
    const int begun = ++m_pagesBegun;
    Q_EMIT pageStarted(begun);
    const int count = ++m_pageCount;
    Q_EMIT pageFinished(count);
}

void TQRPrinter::finish()
{
    m_progress = 100;
    m_finished = true;
    Q_EMIT runFinished();
}

TQRPagePainter &TQRPrinter::beginPage(int pageNumber)
{
    TQRPagePainter &p = m_pagePainter;
    p.m_picture = QPicture();
    p.m_pageNumber = pageNumber;
    if (m_printer && inRange(pageNumber, m_firstPage, m_lastPage) && writesPdfItself()) {
        if (!m_pdf) {
            auto pdf = std::make_unique<TQRPdfWriter>(m_printer->outputFileName(), m_printer->docName(),
                                                      m_printer->creator());
            if (!pdf->open())
                throwWriteError(m_printer->outputFileName(), pdf->errorString());
            m_pdf = std::move(pdf);
        }
        m_pdf->beginPage(TQRPagePainter::units(paperWidth()), TQRPagePainter::units(paperLength()));
        p.begin(m_pdf.get(), paperLength());
    } else if (m_printer && inRange(pageNumber, m_firstPage, m_lastPage)) {
        if (m_printerPainter.isActive())
            m_printer->newPage();
        else if (!m_printerPainter.begin(m_printer))
            throw EQRPrintError(QStringLiteral("Cannot start printing on %1").arg(m_printer->printerName()));
        p.begin(&m_printerPainter, m_printer, paperLength());
    } else {
        // A preview's page is kept; a print run's page outside the range is built and dropped.
        p.begin(&p.m_pictureDrawer, &p.m_picture, paperLength());
    }
    if (m_recordPages) {
        m_currentRecord = TQRPageRecord();
        m_currentRecord.pageNumber = pageNumber;
        p.m_record = &m_currentRecord;
    } else {
        p.m_record = nullptr;
    }
    const int begun = ++m_pagesBegun;
    Q_EMIT pageStarted(begun);
    return p;
}

void TQRPrinter::endPage()
{
    TQRPagePainter &p = m_pagePainter;
    if (!p.isOpen())
        return;
    if (p.m_pdf) {
        p.m_pdf->endPage();
        p.m_pdf = nullptr;
        // A full disk stops the run here rather than after walking every row for nothing.
        if (!m_pdf->errorString().isEmpty())
            throwWriteError(m_printer->outputFileName(), m_pdf->errorString());
    } else if (p.m_painter != &m_printerPainter) {
        p.m_painter->end();
    }
    if (p.m_record) {
        QMutexLocker lock(&m_recordMutex);
        m_records.push_back(std::move(m_currentRecord));
        m_currentRecord = TQRPageRecord();
        p.m_record = nullptr;
    }
    if (!m_printer)
        m_store.append(QByteArray(p.m_picture.data(), qsizetype(p.m_picture.size())));
    p.m_painter = &p.m_pictureDrawer;
    p.m_picture = QPicture();
    const int count = ++m_pageCount;
    Q_EMIT pageFinished(count);
}

bool TQRPrinter::writesPdfItself() const
{
    return m_writePdfItself && m_printer->outputFormat() == QPrinter::PdfFormat
        && !m_printer->outputFileName().isEmpty();
}

void TQRPrinter::endOutput()
{
    if (m_pagePainter.isOpen())
        endPage();
    if (m_printerPainter.isActive())
        m_printerPainter.end();
    if (m_pdf) {
        m_pagePainter.m_pdf = nullptr;
        const std::unique_ptr<TQRPdfWriter> pdf = std::move(m_pdf);
        if (!pdf->finish())
            throwWriteError(m_printer->outputFileName(), pdf->errorString());
    }
    m_finished = true;
    Q_EMIT runFinished();
}

void TQRPrinter::setProgress(int percent)
{
    if (m_progress.exchange(percent) != percent)
        Q_EMIT progressChanged(percent);
}

void TQRPrinter::rowWalked()
{
    if (m_rowHook)
        m_rowHook();
}
