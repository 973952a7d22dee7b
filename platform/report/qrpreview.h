#pragma once

#include "platform/report/qrunits.h"
#include "platform/report/quickrep.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPrinter;
class QPushButton;
class QToolBar;
class TQRDrawingSink;

// Shows one prepared page at a time, at a zoom that follows the window: the whole page, the
// page at its actual size on the screen, or the page's width filling the window. A page that
// its run has begun but not finished shows as blank paper until it is finished. GUI thread only;
// it reads the pages through TQRPrinter's locked store, so a run may be adding pages meanwhile.
class TQRPreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum ZoomMode { ZoomToFit, ZoomActual, ZoomToWidth };
    Q_ENUM(ZoomMode)

    // Grey around the page, in screen pixels.
    static constexpr int Margin = 10;

    explicit TQRPreview(QWidget *parent = nullptr);
    ~TQRPreview() override;

    // The pages to show and the paper to assume until the run has laid out its own. A page being
    // drawn when they change, or when the view goes, keeps its pages until it is done, and its
    // drawing is dropped: neither waits for it.
    void setPages(std::shared_ptr<const TQRPrinter> pages, Tenths paperWidth, Tenths paperLength);
    const TQRPrinter *pages() const { return m_pages.get(); }

    // From 1; whether that page has been begun is the caller's business.
    int pageNumber() const { return m_page; }
    void setPageNumber(int pageNumber);
    // Whether the shown page is finished, so that it is drawn and not blank paper.
    bool pageAvailable() const;
    // Whether the shown page has been drawn for the view as it is now, ready to be painted.
    bool pageDrawn() const;

    ZoomMode zoomMode() const { return m_mode; }
    void setZoomMode(ZoomMode mode);
    // The scale of the page against its actual size on the screen.
    double zoom() const { return m_zoom; }
    // Where the page is in the viewport, in its pixels.
    QRect pageRect() const;

    // A page was finished: the shown page is drawn if it is the one.
    void pagesChanged();
    // Waits for every page being drawn in the background, this view's among them.
    void waitForRender();
    // Called on the drawing thread as each page starts to be drawn there: a test holds a
    // drawing under way with it. Set it before the view is first painted.
    void setBeforeDrawing(std::function<void()> hook) { m_beforeDrawing = std::move(hook); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TQRDrawingSink;
    Tenths paperWidth() const;
    Tenths paperLength() const;
    // The page at 100 %, in the screen's device-independent pixels.
    QSizeF actualSize() const;
    QSize pageSize() const;
    void relayout();
    void dropCache();
    // What the cache must hold for the page as it is shown now.
    struct RenderKey {
        quint64 generation = 0; // moves on whenever the pages, the page or the zoom change
        QSize size;             // in device pixels
        double ratio = 1.0;
        bool operator==(const RenderKey &) const = default;
    };
    RenderKey wantedRender() const;
    // Draws the shown page into an image off the GUI thread: a page of small print takes longer
    // than a frame, and the window must not stall while it is drawn. The result arrives in
    // rendered(), through the sink; in the meantime the page shows as blank paper.
    void startRender();
    void rendered(const RenderKey &key, const QImage &image, const std::exception_ptr &error);

    std::shared_ptr<const TQRPrinter> m_pages;
    Tenths m_fallbackWidth{2100.0};
    Tenths m_fallbackLength{2970.0};
    int m_page = 1;
    ZoomMode m_mode = ZoomToWidth;
    double m_zoom = 1.0;
    QImage m_cache;
    RenderKey m_cacheKey;
    quint64 m_generation = 1;
    bool m_rendering = false;
    // Outlives the view while a drawing is under way (see setPages).
    TQRDrawingSink *m_sink;
    std::function<void()> m_beforeDrawing;
    bool m_failed = false;
};

// The report's standard preview window: page view, zoom and page buttons, printer set-up,
// printing, saving and loading of prepared reports, and a status bar with the page shown and
// the run's progress. It shows the pages of a preview run as the run finishes them; "Printer
// setup" and "Print" are offered once that run has really ended.
class TQRStandardPreview : public QDialog
{
    Q_OBJECT
public:
    // `run` is the output of the report's preview run (TQuickRep::StartPreviewRun) or of any
    // finished run of it.
    TQRStandardPreview(TQuickRep *report, std::shared_ptr<TQRPrinter> run, QWidget *parent = nullptr);
    // A run still going is asked to stop before its next row; it ends on its own.
    ~TQRStandardPreview() override;

    // TQuickRep::Preview()'s window, for TQuickRep::setPreviewWindow: modal over the active
    // window, maximized, until the user closes it.
    static void showModal(TQuickRep *report, std::shared_ptr<TQRPrinter> run);

    TQuickRep *report() const { return m_report; }
    TQRPreview *QRPreview() const { return m_view; }
    // The pages shown: the run's, or those of a loaded file.
    TQRPrinter *shownPages() const { return m_shown.get(); }
    bool runEnded() const { return m_runEnded; }
    bool showingLoadedFile() const { return m_loaded; }
    bool printing() const { return m_printing; }
    // The run whose pages are shown ended by an error: they stay to be looked at, but cannot be
    // printed or saved, and the status bar says so.
    bool incomplete() const;

    // What the status bar shows: "Page" n "of" m, m the pages begun as the last notice of the
    // run said; and the progress, empty at 0 and 100 %.
    QString pageText() const;
    QString progressText() const;

    // The offers, as the buttons and keys reach them.
    void zoomToFit();
    void zoomActual();
    void zoomToWidth();
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    // The system's print dialog on the report's printer; true when the user chose OK and the
    // choice was kept.
    bool printerSetup();
    // What the print dialog leaves in `printer` becomes the report's for later print runs:
    // printer, copies, page range and orientation.
    void keepPrinterSetup(const QPrinter &printer);
    // A print run on this thread (or the loaded pages as they are), with the printing progress
    // window. Nothing while the report is busy or has no printer. An error of the run ends the
    // print job and is thrown on; the preview stays.
    void print();
    // Writes the shown pages; EQRFileError when the run has not finished or the file cannot be
    // written.
    void saveReport(const QString &fileName);
    // Shows the pages of a prepared report file from page 1; a run still going is asked to stop.
    // EQRFileError, with nothing changed, when the file cannot be used.
    void loadReport(const QString &fileName);

    // Closes, unless a print run is going: then it closes once the run has ended.
    void done(int result) override;

    // The file dialogs of "Save Report" and "Load Report"; an empty name when cancelled.
    QString askFileName(bool save);

private:
    QAction *addOffer(const QString &objectName, const QString &text, const QString &hint);
    void setShown(std::shared_ptr<TQRPrinter> pages);
    void showPage(int pageNumber);
    void updateOffers();
    void updateStatus();
    void progressChanged(int percent);
    void reportRunEnded();
    void printLoadedPages();
    void askToStopRun();
    // Runs an offer's body and hands what it raises to the report's error handler.
    template <class F>
    void guarded(F &&body);

    QPointer<TQuickRep> m_report;
    std::shared_ptr<TQRPrinter> m_run;
    std::shared_ptr<TQRPrinter> m_shown;
    QList<QMetaObject::Connection> m_shownConnections;
    bool m_runEnded = false;
    bool m_loaded = false;
    bool m_printing = false;
    bool m_closePending = false;
    int m_shownProgress = 0;

    QToolBar *m_toolBar;
    TQRPreview *m_view;
    QLabel *m_pageLabel;
    QLabel *m_progressLabel;
    QAction *m_zoomToFit;
    QAction *m_zoomActual;
    QAction *m_zoomToWidth;
    QAction *m_firstPage;
    QAction *m_previousPage;
    QAction *m_nextPage;
    QAction *m_lastPage;
    QAction *m_printerSetup;
    QAction *m_print;
    QAction *m_saveReport;
    QAction *m_loadReport;
    QPushButton *m_close;
};
