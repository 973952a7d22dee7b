#include "platform/report/qrprinter.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QThread>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>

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

void TQRPagePainter::begin(Tenths paperLength, bool keep)
{
    m_font = nullptr;
    m_fontIndex = -1;
    m_page.clear(keep);
    m_open = true;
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
    if (coversInk(area))
        m_page.whiteBox(area);
}

void TQRPagePainter::text(Tenths left, Tenths top, Tenths width, const TQRTextMetrics &metrics, const QString &line,
                          Qt::Alignment alignment)
{
    if (m_font != &metrics) {
        m_font = &metrics;
        m_fontIndex = m_page.fontIndex(metrics.font());
    }
    const Tenths baseline = top + Tenths::fromPixels(metrics.ascent());
    const TQRTextMetrics::Spread spread = metrics.spread(line, units(width), alignment,
                                                         TQRRecordPainter::UnitsPerPoint);
    m_page.text(m_fontIndex, QPointF(units(left) + spread.offset, units(baseline)), spread.stretch, line);
    addInk(QRectF(units(left), units(top), units(width), units(Tenths::fromPixels(metrics.lineHeight()))));
}

void TQRPagePainter::line(Tenths x1, Tenths y1, Tenths x2, Tenths y2)
{
    const QPointF a(units(x1), units(y1));
    const QPointF b(units(x2), units(y2));
    m_page.line(a, b);
    addInk(QRectF(a, b).normalized());
}

void TQRPagePainter::rectangle(const TenthsRect &box)
{
    const QRectF area = units(box);
    m_page.rectangle(area);
    addInk(area);
}

void TQRPagePainter::record(TQRDrawnItem item)
{
    if (m_record)
        m_record->items.push_back(std::move(item));
}

namespace {
// Qt's printer hands the job to the print service as its painter ends, and keeps to itself
// whether the service took it. The service's client library keeps its last answer for each
// thread: called on the painter's thread right after the painter has ended.
void checkSubmission(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::NativeFormat && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw EQRPrintError(QStringLiteral("The printer \"%1\" refused the job: %2")
                                .arg(printer.printerName(), QString::fromUtf8(cupsLastErrorString())));
}
} // namespace

// The printer's side of a print run. A QPainter on a printer belongs to the thread that began
// it: begin, every new page and end all happen on the job's own thread, which plays the finished
// pages handed to it, in order, while the run lays out the next ones. At most MaxWaiting pages
// wait for it, so a long run holds no more pages than a short one.
class TQRPrintJob
{
public:
    static constexpr size_t MaxWaiting = 4;

    explicit TQRPrintJob(QPrinter *printer)
        : m_printer(printer)
    {
    }

    // Ends a job that was not finished: the pages still waiting are dropped.
    ~TQRPrintJob()
    {
        if (!m_thread)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_waiting.clear();
            m_closing = true;
        }
        m_changed.notify_all();
        join();
    }

    TQRPrintJob(const TQRPrintJob &) = delete;
    TQRPrintJob &operator=(const TQRPrintJob &) = delete;

    // Starts the job on the printer and returns once it has; false when the printer cannot
    // start, and then the job's thread has already ended.
    bool start()
    {
        m_thread.reset(QThread::create([this] { work(); }));
        m_thread->setObjectName(QStringLiteral("TQRPrintJob"));
        m_thread->start();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_began || m_done; });
        if (m_began)
            return true;
        lock.unlock();
        join();
        return false;
    }

    // Hands over a finished page, waiting while the printer is MaxWaiting pages behind. An error
    // the printer met on an earlier page is thrown here.
    void add(QByteArray page)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting.size() < MaxWaiting || m_done; });
        if (m_error)
            std::rethrow_exception(m_error);
        m_waiting.push_back(std::move(page));
        lock.unlock();
        m_changed.notify_all();
    }

    // Ends the job once the pages handed over are printed, and returns when the job's thread
    // has ended; the printer is the caller's again. An error the printer met is thrown here.
    void finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        join();
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    void work()
    {
        QPainter painter;
        const bool began = painter.begin(m_printer);
        {
            const std::lock_guard lock(m_mutex);
            m_began = began;
        }
        m_changed.notify_all();
        std::exception_ptr error;
        for (bool first = true; began;) {
            QByteArray page;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_waiting.empty() || m_closing; });
                if (m_waiting.empty())
                    break;
                page = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            m_changed.notify_all();
            try {
                // A page the printer refuses ends the job without a blank sheet for it.
                playPage(painter, page, [&] {
                    if (!first)
                        m_printer->newPage();
                    first = false;
                });
            } catch (...) {
                error = std::current_exception();
                break;
            }
        }
        if (painter.isActive())
            painter.end();
        if (began && !error) {
            try {
                checkSubmission(*m_printer);
            } catch (...) {
                error = std::current_exception();
            }
        }
        // Also what tells the race checker that everything the job did to the printer comes
        // before whatever the run does to it next. Notified under the lock: once the run sees the
        // job done it may free it, and this thread touches nothing of it after the unlock.
        const std::lock_guard lock(m_mutex);
        m_error = std::move(error);
        m_waiting.clear();
        m_done = true;
        m_changed.notify_all();
    }

    // The thread has done its part once m_done is set; QThread::wait then only lets Qt's own
    // ending of the thread finish.
    void join()
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_done; });
        }
        m_thread->wait();
        m_thread.reset();
    }

    QPrinter *m_printer;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_waiting;
    bool m_began = false;
    bool m_closing = false;
    bool m_done = false;
    std::exception_ptr m_error;
};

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

// A run that ended by an exception has already ended its print job; this is for an output
// dropped half-way by its owner.
TQRPrinter::~TQRPrinter() = default;

void TQRPrinter::drawPage(QPainter &painter, int pageNumber) const
{
    playPage(painter, m_store.data(pageNumber - 1));
}

namespace {
bool inRange(int page, int first, int last)
{
    return (first <= 0 || page >= first) && (last <= 0 || page <= last);
}

// Why a queue takes no jobs, in the words its owner gave (`cupsreject -r`) or the service's.
QString refusalReason(const cups_dest_t &dest)
{
    QString reason;
    if (const char *uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options)) {
        ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-state-message");
        // Takes the request.
        if (ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/")) {
            if (ipp_attribute_t *message = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
                reason = QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed();
            ippDelete(response);
        }
    }
    if (reason.isEmpty())
        reason = QString::fromUtf8(cupsGetOption("printer-state-reasons", dest.num_options, dest.options));
    return reason.isEmpty() || reason == QLatin1String("none") ? QStringLiteral("no reason given") : reason;
}
} // namespace

void checkPrintDestination(const QPrinter &printer, const QString &chosen)
{
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return;
    const QString name = chosen.isEmpty() ? printer.printerName() : chosen;
    if (name.isEmpty())
        return;
    // Qt names a queue's instance "queue/instance".
    const QByteArray queue = name.section(u'/', 0, 0).toUtf8();
    const QByteArray instance = name.section(u'/', 1).toUtf8();
    const std::unique_ptr<cups_dest_t, void (*)(cups_dest_t *)> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), instance.isEmpty() ? nullptr : instance.constData()),
        [](cups_dest_t *d) { cupsFreeDests(1, d); });
    if (!dest)
        throw EQRPrintError(QStringLiteral("The printer \"%1\" is not available: %2")
                                .arg(name, QString::fromUtf8(cupsLastErrorString())));
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    if (accepting && qstrcmp(accepting, "false") == 0)
        throw EQRPrintError(
            QStringLiteral("The printer \"%1\" does not accept jobs: %2").arg(name, refusalReason(*dest)));
    // A printer set to a queue Qt does not know stays on the one it had: the job would go there.
    if (printer.printerName() != name)
        throw EQRPrintError(QStringLiteral("The printer \"%1\" is not available: it cannot be chosen").arg(name));
}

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
    if (painter.isActive()) {
        painter.end();
        checkSubmission(*printer);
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
    const std::lock_guard lock(m_recordMutex);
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

void TQRPrinter::appendPage(const QByteArray &page)
{
    m_store.append(page);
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
    p.m_pageNumber = pageNumber;
    m_sendPage = m_printer && inRange(pageNumber, m_firstPage, m_lastPage);
    if (m_sendPage && !m_job)
        startJob();
    // A print run's page outside the range is built and dropped.
    p.begin(paperLength(), !m_printer || m_sendPage);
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
    if (!p.m_open)
        return;
    p.m_open = false;
    if (p.m_record) {
        const std::lock_guard lock(m_recordMutex);
        m_records.push_back(std::move(m_currentRecord));
        m_currentRecord = TQRPageRecord();
        p.m_record = nullptr;
    }
    if (!m_printer)
        m_store.append(p.m_page.encode());
    else if (m_sendPage)
        m_job->add(p.m_page.encode());
    const int count = ++m_pageCount;
    Q_EMIT pageFinished(count);
}

void TQRPrinter::endOutput(bool byError)
{
    // Set first: whoever learns that the run has finished learns how.
    if (byError)
        m_endedByError = true;
    if (m_finished)
        return;
    // The last page may not be kept or sent (the page store or the printer failed); the run has
    // still ended, and the first error is the one worth reporting.
    std::exception_ptr error;
    try {
        if (m_pagePainter.m_open)
            endPage();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        endJob();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (error)
        m_endedByError = true;
    m_finished = true;
    Q_EMIT runFinished();
    if (error)
        std::rethrow_exception(error);
}

// Starts the print job on the first page sent. A printer that writes a file and cannot start
// says which file and why; Qt's engine keeps the reason to itself.
void TQRPrinter::startJob()
{
    auto job = std::make_unique<TQRPrintJob>(m_printer);
    if (job->start()) {
        m_job = std::move(job);
        return;
    }
    const QString file = m_printer->outputFileName();
    if (!file.isEmpty()) {
        QFile probe(file);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            throw EQRPrintError(QStringLiteral("Cannot write %1: %2").arg(file, probe.errorString()));
    }
    throw EQRPrintError(QStringLiteral("Cannot start printing on %1").arg(m_printer->printerName()));
}

// The pages handed over are printed and the job ended, even after an error, as they were sent
// one by one.
void TQRPrinter::endJob()
{
    if (!m_job)
        return;
    const std::unique_ptr<TQRPrintJob> job = std::move(m_job);
    job->finish();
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
