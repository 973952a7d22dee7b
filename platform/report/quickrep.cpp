#include "platform/report/quickrep.h"

#include <mutex>

#include <QEventLoop>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// The components `owner` owns that are a T, in creation order.
template <class T>
std::vector<T *> ownedOfType(const TComponent &owner)
{
    std::vector<T *> out;
    for (TComponent *c : owner.Components()) {
        if (auto *t = qobject_cast<T *>(c))
            out.push_back(t);
    }
    return out;
}
} // namespace

// Everything one run needs that outlives a single band: where it is on the page, the page it
// draws on, the fonts measured for it. Lives on the run's thread for the run's length.
struct TQRRun {
    TQRRun(TQuickRep &r, TQRPrinter &o)
        : report(r)
        , output(o)
    {
    }

    TQuickRep &report;
    TQRPrinter &output;

    TQRBand *header = nullptr;
    TQRBand *detail = nullptr;
    TQRBand *footer = nullptr;
    TQRBand *summary = nullptr;
    std::vector<std::pair<TQRBand *, std::vector<TQRPrintable *>>> controls;

    // Where the run keeps its band of `type`.
    TQRBand *&bandOf(TQRBandType type)
    {
        switch (type) {
        case TQRBandType::rbPageHeader:
            return header;
        case TQRBandType::rbDetail:
            return detail;
        case TQRBandType::rbPageFooter:
            return footer;
        case TQRBandType::rbSummary:
            break;
        }
        return summary;
    }

    std::vector<std::unique_ptr<TQRTextMetrics>> fonts;

    TQRPagePainter *page = nullptr;
    int pageNumber = 0;
    Tenths position; // where the next band goes, in whole tenths from the paper's top edge

    const TQRTextMetrics &metrics(const TQRFont &font)
    {
        for (const auto &m : fonts) {
            if (m->font() == font)
                return *m;
        }
        fonts.push_back(std::make_unique<TQRTextMetrics>(font));
        return *fonts.back();
    }

    Tenths bandLeft() const { return report.m_page.LeftMargin.rounded(); }
    Tenths footerHeight() const { return footer ? footer->Height() : Tenths(); }
    // The footer's fixed place: whatever the lines above reached, it sits on the bottom margin.
    Tenths footerTop() const { return (report.PaperLength() - report.m_page.BottomMargin - footerHeight()).rounded(); }

    bool fire(TQRBand *band)
    {
        bool print = true;
        if (band->BeforePrint())
            band->BeforePrint()(band, print);
        return print;
    }

    void draw(TQRBand *band, Tenths top)
    {
        for (const auto &[b, list] : controls) {
            if (b != band)
                continue;
            for (TQRPrintable *control : list)
                control->print(*page, bandLeft(), top, *this);
        }
    }

    void startPage()
    {
        ++pageNumber;
        report.m_pageNumber = pageNumber;
        page = &output.beginPage(pageNumber);
        position = report.m_page.TopMargin.rounded();
        if (header && (pageNumber > 1 || report.m_options.testFlag(TQuickRep::FirstPageHeader)) && fire(header)) {
            draw(header, position);
            position += header->Height().rounded();
        }
    }

    void endPage(bool last)
    {
        if (footer && (!last || report.m_options.testFlag(TQuickRep::LastPageFooter)) && fire(footer))
            draw(footer, footerTop());
        output.endPage();
        page = nullptr;
    }

    // The fit test: a band that does not fit above the footer goes to a new page.
    void makeRoom(Tenths height)
    {
        if (!page) {
            startPage();
            return;
        }
        const Tenths space = (report.PaperLength() - report.m_page.BottomMargin - footerHeight() - position).rounded();
        if (space < height.rounded()) {
            endPage(false);
            startPage();
        }
    }

    void printFlowing(TQRBand *band, bool fired)
    {
        if (!fired)
            return;
        makeRoom(band->Height());
        draw(band, position);
        position += band->Height().rounded();
    }

    void printDetail()
    {
        if (detail)
            printFlowing(detail, fire(detail));
    }

    // How the walk ends if it ends here, asked under the walk lock. A row that is being edited
    // belongs to the user (after a preview closed early the main window is usable again while
    // this run finishes its row): the run neither reads it nor moves off it, which would store
    // or drop the edit from this thread, and leaves its last page without a footer.
    TQRStopMode endingAt(const TDataSet &dataSet) const
    {
        if (dataSet.State() != TDataSetState::dsBrowse)
            return TQRStopMode::DropPage;
        return output.stopRequested();
    }

    void endWalk(TQRStopMode stop)
    {
        switch (stop) {
        case TQRStopMode::None:
            if (summary)
                printFlowing(summary, fire(summary));
            if (page)
                endPage(true);
            break;
        case TQRStopMode::EndPage:
            if (page)
                endPage(true);
            break;
        case TQRStopMode::DropPage:
            break;
        }
    }

    void walk()
    {
        TDataSet *dataSet = report.m_dataSet;
        // Held whenever the run reads the rows or moves the current row, to its last footer: a
        // change from the GUI thread waits for the row in progress instead of pulling it from
        // under the handlers that are reading it.
        std::unique_lock<std::recursive_mutex> rowLock;
        if (dataSet)
            rowLock = std::unique_lock(dataSet->walkLock());
        qint64 total = 0;
        if (dataSet && dataSet->Active()) {
            // Ends an edit still open in a grid: a changed row is stored, an untouched new one
            // dropped, so the report prints what the user sees.
            dataSet->First();
            total = dataSet->RecordCount();
        }
        if (total == 0) {
            if (!report.m_printIfEmpty)
                return;
            printDetail();
            endWalk(output.stopRequested());
            return;
        }
        qint64 done = 0;
        for (;;) {
            const TQRStopMode stop = endingAt(*dataSet);
            if (stop != TQRStopMode::None || dataSet->Eof()) {
                endWalk(stop);
                return;
            }
            printDetail();
            dataSet->Next();
            rowLock.unlock();
            ++done;
            output.setProgress(int(done * 100 / total));
            output.rowWalked();
            rowLock.lock();
        }
    }
};

TQRPrintable::TQRPrintable(TQRBand *band, const QString &name)
    : TComponent(band, name)
{
}

TQRBand *TQRPrintable::Band() const
{
    return static_cast<TQRBand *>(Owner());
}

void TQRPrintable::setBounds(Tenths left, Tenths top, Tenths width, Tenths height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

void TQRPrintable::setPixelBounds(double left, double top, double width, double height)
{
    setBounds(Tenths::fromPixels(left), Tenths::fromPixels(top), Tenths::fromPixels(width), Tenths::fromPixels(height));
}

void TQRCustomLabel::prepare(TQRRun &run)
{
    m_metrics = &run.metrics(m_font);
}

void TQRCustomLabel::print(TQRPagePainter &page, Tenths originLeft, Tenths originTop, const TQRRun &run)
{
    const TQRTextMetrics &m = *m_metrics;
    const QString text = printText(run);
    TenthsRect box{originLeft + m_left, originTop + m_top, m_width, m_height};

    const int fits = std::max(1, int(std::floor(m_height.toPixels() / m.lineHeight())));
    QStringList lines;
    if (m_autoSize) {
        lines = breakLines(text, std::numeric_limits<double>::infinity(), m, fits, false);
        double widest = 0;
        for (const QString &line : std::as_const(lines))
            widest = std::max(widest, m.width(line));
        const Tenths width = Tenths::fromPixels(widest);
        if (m_alignment & Qt::AlignRight)
            box.left = box.right() - width;
        else if (m_alignment & Qt::AlignHCenter)
            box.left = box.left + (box.width - width) / 2;
        box.width = width;
    } else if (m_keepWhole) {
        lines = breakLines(text, std::numeric_limits<double>::infinity(), m, fits, false);
        for (QString &line : lines) {
            // Squeezed past what a page holds, the glyphs would still run into the next box: such
            // a line is cut as any other text.
            if (m.width(line) * TQRPageLimits::MinStretch > m_width.toPixels())
                line = breakLines(line, m_width.toPixels(), m, 1).value(0);
        }
    } else {
        lines = breakLines(text, m_width.toPixels(), m, fits);
    }

    page.fillWhite(box);
    Tenths firstLeft = box.left;
    Tenths firstWidth;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Tenths width = Tenths::fromPixels(m.width(lines[i]));
        if (m_keepWhole)
            width = std::min(width, box.width);
        Tenths left = box.left;
        if (m_alignment & Qt::AlignRight)
            left = box.right() - width;
        else if (m_alignment & Qt::AlignHCenter)
            left = box.left + (box.width - width) / 2;
        if (i == 0) {
            firstLeft = left;
            firstWidth = width;
        }
        if (!lines[i].isEmpty())
            page.text(left, box.top + Tenths::fromPixels(i * m.lineHeight()), width, m, lines[i], m_alignment);
    }

    if (page.recording()) {
        TQRDrawnItem item;
        item.kind = TQRDrawnItem::Text;
        item.component = Name();
        item.band = Band()->Name();
        item.text = lines.join(u'\n');
        item.font = m_font;
        item.family = standInFamily(m_font.family);
        item.alignment = m_alignment;
        item.box = box;
        item.textLeft = firstLeft;
        item.textWidth = firstWidth;
        page.record(std::move(item));
    }
}

void TQRDBText::prepare(TQRRun &run)
{
    TQRCustomLabel::prepare(run);
    m_field = m_dataSet ? m_dataSet->FindField(m_dataField) : nullptr;
}

QString TQRDBText::printText(const TQRRun &) const
{
    return m_field ? m_field->DisplayText() : QString();
}

QString TQRSysData::printText(const TQRRun &run) const
{
    switch (m_data) {
    case TQRSysDataType::qrsPageNumber:
        return m_text + QString::number(run.pageNumber);
    }
    return m_text;
}

void TQRShape::print(TQRPagePainter &page, Tenths originLeft, Tenths originTop, const TQRRun &)
{
    const TenthsRect box{originLeft + m_left, originTop + m_top, m_width, m_height};
    TQRDrawnItem item;
    switch (m_shape) {
    case TQRShapeType::qrsHorLine: {
        const Tenths y = box.top + box.height / 2;
        page.line(box.left, y, box.right(), y);
        item.kind = TQRDrawnItem::Line;
        item.box = TenthsRect{box.left, y, box.width, Tenths()};
        break;
    }
    case TQRShapeType::qrsVertLine: {
        const Tenths x = box.left + box.width / 2;
        page.line(x, box.top, x, box.bottom());
        item.kind = TQRDrawnItem::Line;
        item.box = TenthsRect{x, box.top, Tenths(), box.height};
        break;
    }
    case TQRShapeType::qrsRectangle:
        page.rectangle(box);
        item.kind = TQRDrawnItem::Rectangle;
        item.box = box;
        break;
    }
    if (page.recording()) {
        item.component = Name();
        item.band = Band()->Name();
        page.record(std::move(item));
    }
}

TQRBand::TQRBand(TQuickRep *report, const QString &name, TQRBandType type)
    : TComponent(report, name)
    , m_type(type)
{
}

TQuickRep *TQRBand::Report() const
{
    return static_cast<TQuickRep *>(Owner());
}

std::vector<TQRPrintable *> TQRBand::Controls() const
{
    return ownedOfType<TQRPrintable>(*this);
}

TQRRunClaim &TQRRunClaim::operator=(TQRRunClaim &&other) noexcept
{
    if (this != &other) {
        if (m_report)
            m_report->release();
        m_report = std::exchange(other.m_report, nullptr);
    }
    return *this;
}

TQRRunClaim::~TQRRunClaim()
{
    if (m_report)
        m_report->release();
}

// The worker of one preview run. It holds the report's claim until the thread has really
// finished, so that a new run cannot start while this one is still unwinding, and hands the
// end of the run to the report on the GUI thread.
class TQRCreateReportThread : public QObject
{
public:
    TQRCreateReportThread(TQuickRep *report, TQRRunClaim claim, std::shared_ptr<TQRPrinter> output)
        : QObject(report)
        , m_report(report)
        , m_claim(std::move(claim))
        , m_output(std::move(output))
    {
    }

    ~TQRCreateReportThread() override
    {
        if (m_thread) {
            m_thread->wait();
            m_done.load(std::memory_order_acquire);
        }
    }

    void start()
    {
        m_thread.reset(QThread::create([this] { work(); }));
        m_thread->setObjectName(u"TQRCreateReportThread"_s);
        connect(
            m_thread.get(), &QThread::finished, this, [this] { finished(); }, Qt::QueuedConnection);
        m_thread->start();
    }

    // For the report's destruction: nobody is left to be told.
    void stopAndWait()
    {
        m_output->requestStop(TQRStopMode::DropPage);
        m_thread->wait();
        // QThread::wait synchronises inside Qt, out of a race checker's sight; this is the
        // acquire that pairs with the worker's last store.
        m_done.load(std::memory_order_acquire);
    }

private:
    // On the worker. What the run wrote is published to the GUI thread by m_done, not by the
    // queued notice: that goes through Qt's own event queue, which a race checker cannot see
    // into.
    void work()
    {
        try {
            m_report->RunUnderClaim(m_claim, *m_output);
        } catch (...) {
            m_error = std::current_exception();
        }
        m_done.store(true, std::memory_order_release);
    }

    void finished()
    {
        if (!m_done.load(std::memory_order_acquire))
            return;
        m_thread->wait();
        m_thread.reset();
        m_claim = TQRRunClaim();
        m_output.reset();
        TQuickRep *report = m_report;
        std::exception_ptr error = std::move(m_error);
        deleteLater();
        report->previewRunEnded(std::move(error));
    }

    TQuickRep *m_report;
    TQRRunClaim m_claim;
    std::shared_ptr<TQRPrinter> m_output;
    std::unique_ptr<QThread> m_thread;
    std::exception_ptr m_error;
    std::atomic<bool> m_done{false};
};

TQuickRep::TQuickRep(TComponent *owner, const QString &name)
    : TComponent(owner, name)
{
}

TQuickRep::~TQuickRep()
{
    if (m_previewRun) {
        m_previewRun->stopAndWait();
        // Gives the claim back while this report can still take it.
        delete m_previewRun;
        m_previewRun = nullptr;
    }
}

std::vector<TQRBand *> TQuickRep::Bands() const
{
    return ownedOfType<TQRBand>(*this);
}

Tenths TQuickRep::PaperWidth() const
{
    return m_page.Orientation == QPageLayout::Landscape ? m_page.Length : m_page.Width;
}

Tenths TQuickRep::PaperLength() const
{
    return m_page.Orientation == QPageLayout::Landscape ? m_page.Width : m_page.Length;
}

TQRRunClaim TQuickRep::ClaimRun()
{
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true))
        return TQRRunClaim();
    return TQRRunClaim(this);
}

void TQuickRep::Run(TQRRunClaim claim, TQRPrinter &output)
{
    const TQRRunClaim held = std::move(claim);
    RunUnderClaim(held, output);
}

void TQuickRep::RunUnderClaim(const TQRRunClaim &claim, TQRPrinter &output)
{
    if (claim.m_report != this)
        throw EInvalidOperation(QStringLiteral("%1: a run needs a claim on the report").arg(Name()));
    runClaimed(output);
}

void TQuickRep::runClaimed(TQRPrinter &output)
{
    {
        const std::lock_guard lock(m_outputMutex);
        m_output = &output;
    }
    struct Detach {
        TQuickRep *report;
        ~Detach()
        {
            const std::lock_guard lock(report->m_outputMutex);
            report->m_output = nullptr;
        }
    } detach{this};

    TQRRun run(*this, output);
    m_pageNumber = 0;
    try {
        bool printReport = true;
        if (m_beforePrint)
            m_beforePrint(this, printReport);
        output.beginOutput(PaperWidth(), PaperLength());
        if (!printReport) {
            output.endOutput();
            return;
        }
        for (TQRBand *band : Bands()) {
            // The first band of each type is the one that prints.
            TQRBand *&slot = run.bandOf(band->BandType());
            slot = slot ? slot : band;
            run.controls.emplace_back(band, band->Controls());
        }
        for (auto &[band, list] : run.controls) {
            for (TQRPrintable *control : list)
                control->prepare(run);
        }
        run.walk();
        output.endOutput();
    } catch (...) {
        try {
            output.endOutput(true);
        } catch (...) {
            // The run's own error is the one worth reporting.
        }
        throw;
    }
}

bool TQuickRep::Prepare(TQRPrinter &output)
{
    TQRRunClaim claim = ClaimRun();
    if (!claim)
        return false;
    Run(std::move(claim), output);
    return true;
}

bool TQuickRep::Print(QPrinter *printer, const std::function<void(TQRPrinter &)> &prepareOutput)
{
    TQRRunClaim claim = ClaimRun();
    if (!claim)
        return false;
    applyPrinterSettings(printer);
    checkPrintDestination(*printer, m_printerSettings.PrinterName);
    TQRPrinter output(printer, m_printerSettings.FirstPage, m_printerSettings.LastPage);
    if (prepareOutput)
        prepareOutput(output);
    try {
        RunUnderClaim(claim, output);
    } catch (...) {
        claim = TQRRunClaim();
        Q_EMIT runEnded();
        throw;
    }
    claim = TQRRunClaim();
    Q_EMIT runEnded();
    return true;
}

void TQuickRep::applyPrinterSettings(QPrinter *printer) const
{
    if (!m_printerSettings.PrinterName.isEmpty())
        printer->setPrinterName(m_printerSettings.PrinterName);
    printer->setCopyCount(m_printerSettings.Copies);
    printer->setDuplex(m_printerSettings.Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    printer->setPaperSource(QPrinter::Auto);
}

void TQuickRep::RequestStop(TQRStopMode mode)
{
    const std::lock_guard lock(m_outputMutex);
    if (m_output)
        m_output->requestStop(mode);
}

namespace {
TQuickRep::ExceptionHandler &exceptionHandler()
{
    static TQuickRep::ExceptionHandler handler;
    return handler;
}

TQuickRep::PreviewWindow &previewWindow()
{
    static TQuickRep::PreviewWindow show;
    return show;
}
} // namespace

std::shared_ptr<TQRPrinter> TQuickRep::StartPreviewRun()
{
    if (m_previewRun)
        return {};
    TQRRunClaim claim = ClaimRun();
    if (!claim)
        return {};
    // The walk's first move ends an edit still open in the grid. Done here, on the thread the
    // grid lives on, the worker then only moves the current row over stored rows; a refused
    // amount still pending in the grid stops the preview here, with its message.
    if (m_dataSet && m_dataSet->Active())
        m_dataSet->CheckBrowseMode();
    auto output = std::make_shared<TQRPrinter>();
    m_previewRun = new TQRCreateReportThread(this, std::move(claim), output);
    m_previewRun->start();
    return output;
}

void TQuickRep::previewRunEnded(std::exception_ptr error)
{
    m_previewRun = nullptr;
    Q_EMIT runEnded();
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            handleException(this);
        }
    }
}

void TQuickRep::Preview()
{
    const PreviewWindow &show = previewWindow();
    // Checked before the run is claimed: a run nobody can see would hold the report busy for
    // nothing.
    if (!show)
        throw Exception(u"The report has no preview window to show its pages in: the program sets one at "
                        u"start-up with TQuickRep::setPreviewWindow"_s);
    const std::shared_ptr<TQRPrinter> output = StartPreviewRun();
    if (!output)
        return;
    show(this, output);
}

void TQuickRep::setPreviewWindow(PreviewWindow show)
{
    previewWindow() = std::move(show);
}

void TQuickRep::waitUntilIdle()
{
    if (!m_previewRun)
        return;
    QEventLoop loop;
    connect(this, &TQuickRep::runEnded, &loop, &QEventLoop::quit);
    while (m_previewRun)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QPrinter *TQuickRep::Printer()
{
    if (m_printer)
        return m_printer;
    if (!m_ownPrinter)
        m_ownPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_ownPrinter.get();
}

bool TQuickRep::PrinterAvailable() const
{
    return m_printer || !QPrinterInfo::availablePrinters().isEmpty();
}

void TQuickRep::setExceptionHandler(ExceptionHandler handler)
{
    exceptionHandler() = std::move(handler);
}

void TQuickRep::handleException(QObject *sender)
{
    if (!exceptionHandler())
        throw;
    exceptionHandler()(sender);
}
