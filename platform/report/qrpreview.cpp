#include "platform/report/qrpreview.h"

#include "platform/db/handover.h"
#include "platform/report/qrfile.h"
#include "platform/report/qrprinter.h"
#include "platform/report/qrprogress.h"
#include "platform/report/quickrep.h"

#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------------------------
// The page view

// Takes a page drawn off the GUI thread back to its view, on the GUI thread. While a drawing is
// under way it keeps the pages being drawn; a view that goes meanwhile leaves it behind, and it
// then drops the drawing, the pages and itself when the drawing is done, where the pages live.
// Closing a preview thus never waits for a page being drawn.
class TQRDrawingSink : public QObject
{
public:
    TQRPreview *view;
    std::shared_ptr<const TQRPrinter> drawing;

    explicit TQRDrawingSink(TQRPreview *v)
        : view(v)
    {
    }

    // The view is going. Freed with the application at the latest, which waits for the drawing
    // threads before it frees its children.
    void orphan()
    {
        view = nullptr;
        setParent(QCoreApplication::instance());
    }

protected:
    bool event(QEvent *event) override { return handover::deliver(event) || QObject::event(event); }
};

TQRPreview::TQRPreview(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_sink(new TQRDrawingSink(this))
{
    setObjectName(u"QRPreview"_s);
    setBackgroundRole(QPalette::Dark);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

TQRPreview::~TQRPreview()
{
    m_sink->orphan();
    // Later, not now: the view may go from inside a call the sink is delivering.
    if (!m_rendering)
        m_sink->deleteLater();
}

void TQRPreview::waitForRender()
{
    // Its result, still queued, is dropped by its generation.
    handover::waitForDone(*QThreadPool::globalInstance());
}

void TQRPreview::setPages(std::shared_ptr<const TQRPrinter> pages, Tenths paperWidth, Tenths paperLength)
{
    m_pages = std::move(pages);
    m_fallbackWidth = paperWidth;
    m_fallbackLength = paperLength;
    m_failed = false;
    dropCache();
    relayout();
}

Tenths TQRPreview::paperWidth() const
{
    const Tenths own = m_pages ? m_pages->paperWidth() : Tenths();
    return own > Tenths() ? own : m_fallbackWidth;
}

Tenths TQRPreview::paperLength() const
{
    const Tenths own = m_pages ? m_pages->paperLength() : Tenths();
    return own > Tenths() ? own : m_fallbackLength;
}

void TQRPreview::setPageNumber(int pageNumber)
{
    pageNumber = std::max(1, pageNumber);
    if (pageNumber == m_page)
        return;
    m_page = pageNumber;
    dropCache();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

bool TQRPreview::pageAvailable() const
{
    return m_pages && m_page <= m_pages->pageCount();
}

bool TQRPreview::pageDrawn() const
{
    return pageAvailable() && !m_failed && !m_cache.isNull() && m_cacheKey == wantedRender();
}

void TQRPreview::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    relayout();
}

QSizeF TQRPreview::actualSize() const
{
    const double perTenth = logicalDpiX() / Tenths::TenthsPerInch;
    const double perTenthY = logicalDpiY() / Tenths::TenthsPerInch;
    return QSizeF(paperWidth().value() * perTenth, paperLength().value() * perTenthY);
}

QSize TQRPreview::pageSize() const
{
    const QSizeF actual = actualSize();
    return QSize(std::max(1, int(std::lround(actual.width() * m_zoom))),
                 std::max(1, int(std::lround(actual.height() * m_zoom))));
}

void TQRPreview::relayout()
{
    const QSizeF actual = actualSize();
    // Worked out from the room there is without scroll bars, so that a scroll bar coming or
    // going does not change the zoom it came from.
    const QSize room = maximumViewportSize();
    const double width = room.width() - 2.0 * Margin;
    const double height = room.height() - 2.0 * Margin;
    double zoom = 1.0;
    switch (m_mode) {
    case ZoomToFit:
        zoom = std::min(width / actual.width(), height / actual.height());
        break;
    case ZoomToWidth:
        // A page its width across is taller than the window: leave room for the scroll bar.
        zoom = (width - verticalScrollBar()->sizeHint().width()) / actual.width();
        break;
    case ZoomActual:
        break;
    }
    zoom = std::max(zoom, 0.05);
    if (zoom != m_zoom) {
        m_zoom = zoom;
        dropCache();
    }
    const QSize content = pageSize() + QSize(2 * Margin, 2 * Margin);
    const QSize shown = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - shown.width()));
    horizontalScrollBar()->setPageStep(shown.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, content.height() - shown.height()));
    verticalScrollBar()->setPageStep(shown.height());
    verticalScrollBar()->setSingleStep(20);
    viewport()->update();
}

QRect TQRPreview::pageRect() const
{
    const QSize size = pageSize();
    const QSize shown = viewport()->size();
    int x = Margin - horizontalScrollBar()->value();
    if (size.width() + 2 * Margin < shown.width())
        x = (shown.width() - size.width()) / 2;
    const int y = Margin - verticalScrollBar()->value();
    return QRect(QPoint(x, y), size);
}

void TQRPreview::pagesChanged()
{
    if (m_cache.isNull() && pageAvailable())
        viewport()->update();
}

void TQRPreview::dropCache()
{
    m_cache = QImage();
    ++m_generation;
}

TQRPreview::RenderKey TQRPreview::wantedRender() const
{
    const double ratio = devicePixelRatioF();
    const QSize size = pageSize();
    return RenderKey{m_generation, QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                     ratio};
}

namespace {
QImage renderPage(const TQRPrinter *pages, int pageNumber, QSize size, double ratio, QPointF dpi, double zoom)
{
    QImage image(size, QImage::Format_RGB32);
    // The page plays back at its paper size on a device of this resolution.
    image.setDotsPerMeterX(int(std::lround(dpi.x() * ratio / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi.y() * ratio / 0.0254)));
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(zoom, zoom);
        pages->drawPage(painter, pageNumber);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}
} // namespace

void TQRPreview::startRender()
{
    if (m_rendering)
        return; // rendered() starts the next one
    m_rendering = true;
    m_sink->drawing = m_pages;
    const RenderKey key = wantedRender();
    handover::start(*QThreadPool::globalInstance(),
                    [sink = m_sink, key, pages = m_pages, page = m_page, before = m_beforeDrawing,
                     dpi = QPointF(logicalDpiX(), logicalDpiY()), zoom = m_zoom]() mutable {
        QImage image;
        std::exception_ptr error;
        try {
            if (before)
                before();
            image = renderPage(pages.get(), page, key.size, key.ratio, dpi, zoom);
        } catch (...) {
            error = std::current_exception();
        }
        // Let go of the pages here, while the sink still holds them: this is what orders the
        // drawing before their end to a race checker, also when the application frees the sink
        // after it waited for the pool, out of the checker's sight.
        pages.reset();
        // The sink stays until this call reaches it, with or without its view.
        handover::post(sink, [sink, key, image = std::move(image), error] {
            sink->drawing.reset();
            if (sink->view)
                sink->view->rendered(key, image, error);
            else
                sink->deleteLater();
        });
    });
}

void TQRPreview::rendered(const RenderKey &key, const QImage &image, const std::exception_ptr &error)
{
    m_rendering = false;
    if (key.generation != m_generation) {
        // The view moved on meanwhile: draw what it shows now.
        if (pageAvailable())
            viewport()->update();
        return;
    }
    if (error) {
        // A page that cannot be read back (its temporary file gone) stays blank, and says why
        // once.
        m_failed = true;
        try {
            std::rethrow_exception(error);
        } catch (...) {
            TQuickRep::handleException(this);
        }
        return;
    }
    m_cache = image;
    m_cacheKey = key;
    viewport()->update();
}

void TQRPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRect page = pageRect();
    painter.fillRect(page.translated(3, 3), palette().color(QPalette::Shadow));
    painter.fillRect(page, Qt::white);
    if (!pageAvailable() || m_failed)
        return;
    if (m_cache.isNull() || !(m_cacheKey == wantedRender())) {
        startRender();
        return;
    }
    painter.drawImage(page.topLeft(), m_cache);
}

void TQRPreview::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The page shows no focus, so gaining or losing it redraws nothing: by default the whole view,
// scroll bars included, would be drawn a second time as the window that has just been painted
// is activated, and that waits for the display to take the first picture in.
void TQRPreview::focusInEvent(QFocusEvent *) {}

void TQRPreview::focusOutEvent(QFocusEvent *) {}

void TQRPreview::scrollContentsBy(int, int)
{
    viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// The preview window

TQRStandardPreview::TQRStandardPreview(TQuickRep *report, std::shared_ptr<TQRPrinter> run, QWidget *parent)
    // A dialog window, with the boxes of a main one: X11 tells the window manager whose window
    // it belongs to only for dialogs.
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                  | Qt::WindowCloseButtonHint)
    , m_report(report)
    , m_run(std::move(run))
    , m_toolBar(new QToolBar(this))
    , m_view(new TQRPreview(this))
    , m_pageLabel(new QLabel(this))
    , m_progressLabel(new QLabel(this))
{
    setObjectName(u"QRStandardPreview"_s);
    // The report's title names the window; this report has none.
    const QString title = report ? report->ReportTitle() : QString();
    setWindowTitle(title.isEmpty() ? u"Print Preview"_s : title);
    setSizeGripEnabled(true);
    resize(860, 960);

    m_toolBar->setObjectName(u"QRToolBar"_s);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_zoomToFit = addOffer(u"btnZoomToFit"_s, u"Fit"_s, u"Zoom to fit"_s);
    m_zoomActual = addOffer(u"btnZoom100"_s, u"100%"_s, u"100%"_s);
    m_zoomToWidth = addOffer(u"btnZoomToWidth"_s, u"Width"_s, u"Zoom to width"_s);
    auto *zooms = new QActionGroup(this);
    for (QAction *zoom : {m_zoomToFit, m_zoomActual, m_zoomToWidth}) {
        zoom->setCheckable(true);
        zooms->addAction(zoom);
    }
    m_toolBar->addSeparator();
    m_firstPage = addOffer(u"btnFirstPage"_s, u"First"_s, u"First page"_s);
    m_previousPage = addOffer(u"btnPreviousPage"_s, u"Previous"_s, u"Previous page"_s);
    m_nextPage = addOffer(u"btnNextPage"_s, u"Next"_s, u"Next page"_s);
    m_lastPage = addOffer(u"btnLastPage"_s, u"Last"_s, u"Last page"_s);
    m_toolBar->addSeparator();
    m_printerSetup = addOffer(u"btnPrinterSetup"_s, u"Setup"_s, u"Printer setup"_s);
    m_print = addOffer(u"btnPrint"_s, u"Print"_s, u"Print"_s);
    m_toolBar->addSeparator();
    m_saveReport = addOffer(u"btnSaveReport"_s, u"Save"_s, u"Save Report"_s);
    m_loadReport = addOffer(u"btnLoadReport"_s, u"Load"_s, u"Load Report"_s);
    m_toolBar->addSeparator();
    m_close = new QPushButton(u"&Close"_s, this);
    m_close->setObjectName(u"btnClose"_s);
    m_close->setAutoDefault(false);
    m_toolBar->addWidget(m_close);

    connect(m_zoomToFit, &QAction::triggered, this, &TQRStandardPreview::zoomToFit);
    connect(m_zoomActual, &QAction::triggered, this, &TQRStandardPreview::zoomActual);
    connect(m_zoomToWidth, &QAction::triggered, this, &TQRStandardPreview::zoomToWidth);
    connect(m_firstPage, &QAction::triggered, this, &TQRStandardPreview::firstPage);
    connect(m_previousPage, &QAction::triggered, this, &TQRStandardPreview::previousPage);
    connect(m_nextPage, &QAction::triggered, this, &TQRStandardPreview::nextPage);
    connect(m_lastPage, &QAction::triggered, this, &TQRStandardPreview::lastPage);
    connect(m_printerSetup, &QAction::triggered, this, [this] { guarded([this] { printerSetup(); }); });
    connect(m_print, &QAction::triggered, this, [this] { guarded([this] { print(); }); });
    connect(m_saveReport, &QAction::triggered, this, [this] {
        guarded([this] {
            const QString name = askFileName(true);
            if (!name.isEmpty())
                saveReport(name);
        });
    });
    connect(m_loadReport, &QAction::triggered, this, [this] {
        guarded([this] {
            const QString name = askFileName(false);
            if (!name.isEmpty())
                loadReport(name);
        });
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    const struct {
        QKeySequence keys;
        void (TQRStandardPreview::*offer)();
    } keys[] = {
        {QKeySequence(Qt::Key_Home), &TQRStandardPreview::firstPage},
        {QKeySequence(Qt::Key_PageUp), &TQRStandardPreview::previousPage},
        {QKeySequence(Qt::Key_PageDown), &TQRStandardPreview::nextPage},
        {QKeySequence(Qt::Key_End), &TQRStandardPreview::lastPage},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), &TQRStandardPreview::firstPage},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), &TQRStandardPreview::lastPage},
    };
    for (const auto &key : keys)
        connect(new QShortcut(key.keys, this), &QShortcut::activated, this, key.offer);

    auto *status = new QStatusBar(this);
    status->setObjectName(u"QRStatusBar"_s);
    status->setSizeGripEnabled(false);
    m_pageLabel->setObjectName(u"lblPage"_s);
    m_progressLabel->setObjectName(u"lblProgress"_s);
    status->addWidget(m_pageLabel);
    status->addWidget(m_progressLabel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view, 1);
    layout->addWidget(status);

    // Only one preview run can go at a time: if one is going, it is the one whose pages these are.
    m_runEnded = !(report && report->PreviewRunning());
    if (report)
        connect(report, &TQuickRep::runEnded, this, &TQRStandardPreview::reportRunEnded);

    m_zoomToWidth->setChecked(true);
    m_view->setZoomMode(TQRPreview::ZoomToWidth);
    setShown(m_run);
    m_view->setFocus();
}

TQRStandardPreview::~TQRStandardPreview()
{
    askToStopRun();
}

void TQRStandardPreview::showModal(TQuickRep *report, std::shared_ptr<TQRPrinter> run)
{
    TQRStandardPreview preview(report, std::move(run), QApplication::activeWindow());
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    preview.exec();
}

QAction *TQRStandardPreview::addOffer(const QString &objectName, const QString &text, const QString &hint)
{
    QAction *action = m_toolBar->addAction(text);
    action->setObjectName(objectName);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    if (QWidget *button = m_toolBar->widgetForAction(action))
        button->setObjectName(objectName);
    return action;
}

template <class F>
void TQRStandardPreview::guarded(F &&body)
{
    try {
        std::forward<F>(body)();
    } catch (...) {
        TQuickRep::handleException(this);
    }
}

void TQRStandardPreview::setShown(std::shared_ptr<TQRPrinter> pages)
{
    for (const QMetaObject::Connection &c : std::as_const(m_shownConnections))
        disconnect(c);
    m_shownConnections.clear();
    m_shown = std::move(pages);
    m_shownProgress = 0;
    m_progressLabel->clear();
    const Tenths width = m_report ? m_report->PaperWidth() : Tenths(2100.0);
    const Tenths length = m_report ? m_report->PaperLength() : Tenths(2970.0);
    m_view->setPages(m_shown, width, length);
    m_view->setPageNumber(1);
    if (m_shown) {
        // Emitted on the run's thread; handled here in turn. What they announce is read back
        // from the output itself, which is safe to read while the run adds to it.
        TQRPrinter *shown = m_shown.get();
        m_shownConnections << connect(
            shown, &TQRPrinter::pageStarted, this, [this] { updateStatus(); }, Qt::QueuedConnection);
        m_shownConnections << connect(
            shown, &TQRPrinter::pageFinished, this,
            [this] {
            m_view->pagesChanged();
            updateStatus();
            },
            Qt::QueuedConnection);
        m_shownConnections << connect(shown, &TQRPrinter::progressChanged, this, &TQRStandardPreview::progressChanged,
                                      Qt::QueuedConnection);
        m_shownConnections << connect(
            shown, &TQRPrinter::runFinished, this,
            [this] {
            progressChanged(100);
            updateStatus();
            },
            Qt::QueuedConnection);
        if (m_shown->isFinished())
            progressChanged(100);
        else
            progressChanged(m_shown->progress());
    }
    updateStatus();
}

QString TQRStandardPreview::pageText() const
{
    return m_pageLabel->text();
}

QString TQRStandardPreview::progressText() const
{
    return m_progressLabel->text();
}

bool TQRStandardPreview::incomplete() const
{
    return m_shown && m_shown->isFinished() && m_shown->endedByError();
}

void TQRStandardPreview::progressChanged(int percent)
{
    if (incomplete()) {
        m_progressLabel->setText(u"Incomplete: the report ended with an error"_s);
        return;
    }
    if (percent <= 0 || percent >= 100) {
        m_shownProgress = std::clamp(percent, 0, 100);
        m_progressLabel->clear();
    } else if (percent - m_shownProgress >= 5) {
        m_shownProgress = percent;
        m_progressLabel->setText(u"%1%"_s.arg(percent));
    }
}

void TQRStandardPreview::updateStatus()
{
    const int begun = m_shown ? m_shown->pagesBegun() : 0;
    const int shown = std::min(m_view->pageNumber(), begun);
    m_pageLabel->setText(u"Page %1 of %2"_s.arg(shown).arg(begun));
    updateOffers();
}

void TQRStandardPreview::updateOffers()
{
    const int begun = m_shown ? m_shown->pagesBegun() : 0;
    const int page = m_view->pageNumber();
    m_firstPage->setEnabled(page > 1);
    m_previousPage->setEnabled(page > 1);
    m_nextPage->setEnabled(page < begun);
    m_lastPage->setEnabled(page < begun);
    m_printerSetup->setEnabled(m_report && m_runEnded && !m_loaded && !m_printing);
    // A run that ended by an error leaves its pages to look at, but they are not the report.
    m_print->setEnabled(m_report && (m_runEnded || m_loaded) && !m_printing && !incomplete());
    m_saveReport->setEnabled(!incomplete());
}

void TQRStandardPreview::reportRunEnded()
{
    if (!m_runEnded && m_report && !m_report->PreviewRunning()) {
        m_runEnded = true;
        updateStatus();
    }
}

void TQRStandardPreview::showPage(int pageNumber)
{
    const int begun = m_shown ? m_shown->pagesBegun() : 0;
    pageNumber = std::clamp(pageNumber, 1, std::max(1, begun));
    m_view->setPageNumber(pageNumber);
    updateStatus();
}

void TQRStandardPreview::zoomToFit()
{
    m_zoomToFit->setChecked(true);
    m_view->setZoomMode(TQRPreview::ZoomToFit);
}

void TQRStandardPreview::zoomActual()
{
    m_zoomActual->setChecked(true);
    m_view->setZoomMode(TQRPreview::ZoomActual);
}

void TQRStandardPreview::zoomToWidth()
{
    m_zoomToWidth->setChecked(true);
    m_view->setZoomMode(TQRPreview::ZoomToWidth);
}

void TQRStandardPreview::firstPage()
{
    showPage(1);
}

void TQRStandardPreview::previousPage()
{
    showPage(m_view->pageNumber() - 1);
}

void TQRStandardPreview::nextPage()
{
    showPage(m_view->pageNumber() + 1);
}

void TQRStandardPreview::lastPage()
{
    showPage(m_shown ? m_shown->pagesBegun() : 1);
}

bool TQRStandardPreview::printerSetup()
{
    if (!m_report || !m_runEnded || m_loaded || m_printing)
        return false;
    QPrinter *printer = m_report->Printer();
    // The dialog opens on what the report keeps, its paper among it, whatever the printer's own
    // default paper is.
    m_report->applyPrinterSettings(printer);
    preparePrinterPaper(printer, m_report->PaperWidth(), m_report->PaperLength());
    const int pages = std::max(1, m_shown ? m_shown->pageCount() : 1);
    const TQRPrinterSettings &settings = m_report->PrinterSettings();
    if (settings.FirstPage > 0 || settings.LastPage > 0) {
        const int first = std::clamp(settings.FirstPage, 1, pages);
        const int last = std::clamp(settings.LastPage > 0 ? settings.LastPage : pages, first, pages);
        printer->setPrintRange(QPrinter::PageRange);
        printer->setFromTo(first, last);
    } else {
        printer->setPrintRange(QPrinter::AllPages);
        printer->setFromTo(0, 0);
    }
    QPrintDialog dialog(printer, this);
    dialog.setObjectName(u"QRPrintDialog"_s);
    // The page size option is what brings the printer's properties, and with them the
    // orientation, into the dialog.
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, pages);
    // Nothing prints from here: the choices are kept for the next print. Qt's "Print" on the
    // confirming button would promise a print that never comes.
    if (auto *buttons = dialog.findChild<QDialogButtonBox *>()) {
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(u"OK"_s);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    keepPrinterSetup(*printer);
    return true;
}

void TQRStandardPreview::keepPrinterSetup(const QPrinter &printer)
{
    if (!m_report)
        return;
    TQRPrinterSettings settings = m_report->PrinterSettings();
    if (printer.outputFormat() == QPrinter::NativeFormat)
        settings.PrinterName = printer.printerName();
    settings.Copies = std::max(1, printer.copyCount());
    if (printer.printRange() == QPrinter::PageRange) {
        settings.FirstPage = printer.fromPage();
        settings.LastPage = printer.toPage();
    } else {
        settings.FirstPage = 0;
        settings.LastPage = 0;
    }
    m_report->setPrinterSettings(settings);
    TQRPage page = m_report->Page();
    page.Orientation = printer.pageLayout().orientation();
    m_report->setPage(page);
}

void TQRStandardPreview::print()
{
    if (!m_report || m_printing)
        return;
    if (m_loaded) {
        printLoadedPages();
        return;
    }
    if (!m_runEnded || incomplete() || m_report->Busy() || !m_report->PrinterAvailable())
        return;
    TQuickRep *report = m_report;
    QPrinter *printer = report->Printer();

    TQRProgressForm progress(this);
    connect(&progress, &TQRProgressForm::cancelled, report, [report] { report->RequestStop(TQRStopMode::EndPage); });
    struct Printing {
        TQRStandardPreview *preview;
        explicit Printing(TQRStandardPreview *p)
            : preview(p)
        {
            preview->m_printing = true;
            preview->updateOffers();
        }
        ~Printing()
        {
            preview->m_printing = false;
            preview->updateOffers();
            if (preview->m_closePending) {
                preview->m_closePending = false;
                // After the error of the run, if any, has been shown.
                QTimer::singleShot(0, preview, [p = preview] { p->done(QDialog::Rejected); });
            }
        }
    } printing(this);
    progress.show();
    report->Print(printer, [&progress](TQRPrinter &output) {
        output.setRowHook([&progress, &output] {
            progress.setProgress(output.progress());
            // The progress window is application modal, so this turn of the event loop can only
            // repaint, handle its "Cancel" and hold back a close of the preview: no input
            // reaches a window that could start another run or change the rows.
            QCoreApplication::processEvents();
        });
    });
}

void TQRStandardPreview::printLoadedPages()
{
    if (!m_report->PrinterAvailable() || !m_shown)
        return;
    QPrinter *printer = m_report->Printer();
    m_report->applyPrinterSettings(printer);
    const TQRPrinterSettings &settings = m_report->PrinterSettings();
    checkPrintDestination(*printer, settings.PrinterName);
    const std::shared_ptr<TQRPrinter> pages = m_shown;
    m_printing = true;
    updateOffers();
    bool started = false;
    try {
        started = pages->print(printer, settings.FirstPage, settings.LastPage);
    } catch (...) {
        m_printing = false;
        updateOffers();
        throw;
    }
    m_printing = false;
    updateOffers();
    if (!started)
        throw EQRPrintError(u"Cannot start printing on %1"_s.arg(printer->printerName()));
}

void TQRStandardPreview::saveReport(const QString &fileName)
{
    if (!m_shown)
        throw EQRFileError(u"There are no pages to save"_s);
    savePreparedReport(*m_shown, fileName);
}

void TQRStandardPreview::loadReport(const QString &fileName)
{
    std::shared_ptr<TQRPrinter> pages = loadPreparedReport(fileName);
    // The run's pages will not be shown again: it need not go on.
    askToStopRun();
    m_loaded = true;
    setShown(std::move(pages));
}

void TQRStandardPreview::askToStopRun()
{
    if (m_run && !m_runEnded)
        m_run->requestStop(TQRStopMode::DropPage);
}

void TQRStandardPreview::done(int result)
{
    if (m_printing) {
        m_closePending = true;
        return;
    }
    askToStopRun();
    QDialog::done(result);
}

QString TQRStandardPreview::askFileName(bool save)
{
    QFileDialog dialog(this, save ? u"Save report"_s : u"Load report"_s);
    dialog.setObjectName(save ? u"QRSaveDialog"_s : u"QRLoadDialog"_s);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A name that does not exist reaches loadReport, which says so.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(preparedReportFilter());
    dialog.setDefaultSuffix(QString::fromUtf16(PreparedReportSuffix));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}
