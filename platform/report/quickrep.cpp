#include "quickrep.h"

#include <QMutexLocker>
#include <QPrinter>

#include <cmath>
#include <limits>

// Everything one run needs that outlives a single band: where it is on the page, the page it
// draws on, the fonts measured for it. Lives on the run's thread for the run's length.
struct TQRRun {
    TQRRun(TQuickRep &r, TQRPrinter &o) : report(r), output(o) { }

    TQuickRep &report;
    TQRPrinter &output;

    TQRBand *header = nullptr;
    TQRBand *detail = nullptr;
    TQRBand *footer = nullptr;
    TQRBand *summary = nullptr;
    std::vector<std::pair<TQRBand *, std::vector<TQRPrintable *>>> controls;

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

    void walk()
    {
        TDataSet *dataSet = report.m_dataSet;
        bool rows = false;
        if (dataSet && dataSet->Active()) {
            // Ends an edit still open in a grid: a changed row is stored, an untouched new one
            // dropped, so the report prints what the user sees.
            dataSet->First();
            rows = !dataSet->IsEmpty();
        }
        if (!rows) {
            if (!report.m_printIfEmpty)
                return;
            printDetail();
        } else {
            const qint64 total = dataSet->RecordCount();
            qint64 done = 0;
            while (!dataSet->Eof()) {
                if (output.stopRequested() != TQRStopMode::None)
                    break;
                printDetail();
                dataSet->Next();
                ++done;
                output.setProgress(int(done * 100 / std::max<qint64>(total, 1)));
            }
        }
        switch (output.stopRequested()) {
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
    } else {
        lines = breakLines(text, m_width.toPixels(), m, fits, m_wordWrap);
    }

    page.fillWhite(box);
    Tenths firstLeft = box.left;
    Tenths firstWidth;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Tenths width = Tenths::fromPixels(m.width(lines[i]));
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
            page.text(left, box.top + Tenths::fromPixels(i * m.lineHeight()), width, m, lines[i]);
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
    std::vector<TQRPrintable *> out;
    for (TComponent *c : Components()) {
        if (auto *p = qobject_cast<TQRPrintable *>(c))
            out.push_back(p);
    }
    return out;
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

TQuickRep::TQuickRep(TComponent *owner, const QString &name)
    : TComponent(owner, name)
{
}

TQuickRep::~TQuickRep() = default;

std::vector<TQRBand *> TQuickRep::Bands() const
{
    std::vector<TQRBand *> out;
    for (TComponent *c : Components()) {
        if (auto *b = qobject_cast<TQRBand *>(c))
            out.push_back(b);
    }
    return out;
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
    if (claim.m_report != this)
        throw EInvalidOperation(QStringLiteral("%1: a run needs a claim on the report").arg(Name()));
    const TQRRunClaim held = std::move(claim);

    {
        QMutexLocker lock(&m_outputMutex);
        m_output = &output;
    }
    struct Detach {
        TQuickRep *report;
        ~Detach()
        {
            QMutexLocker lock(&report->m_outputMutex);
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
            switch (band->BandType()) {
            case TQRBandType::rbPageHeader:
                run.header = run.header ? run.header : band;
                break;
            case TQRBandType::rbDetail:
                run.detail = run.detail ? run.detail : band;
                break;
            case TQRBandType::rbPageFooter:
                run.footer = run.footer ? run.footer : band;
                break;
            case TQRBandType::rbSummary:
                run.summary = run.summary ? run.summary : band;
                break;
            }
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
            output.endOutput();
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

bool TQuickRep::Print(QPrinter *printer)
{
    TQRRunClaim claim = ClaimRun();
    if (!claim)
        return false;
    if (!m_printerSettings.PrinterName.isEmpty())
        printer->setPrinterName(m_printerSettings.PrinterName);
    printer->setCopyCount(m_printerSettings.Copies);
    printer->setDuplex(m_printerSettings.Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    printer->setPaperSource(QPrinter::Auto);
    TQRPrinter output(printer, m_printerSettings.FirstPage, m_printerSettings.LastPage);
    Run(std::move(claim), output);
    return true;
}

void TQuickRep::RequestStop(TQRStopMode mode)
{
    QMutexLocker lock(&m_outputMutex);
    if (m_output)
        m_output->requestStop(mode);
}
