#pragma once

#include "platform/report/qrpage.h"
#include "platform/report/qrpagestore.h"
#include "platform/report/qrtext.h"
#include "platform/report/qrunits.h"

#include <QObject>
#include <QPainter>
#include <QPrinter>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

TOVMAR_EXCEPTION_CLASS(EQRPrintError, Exception)

// How a run that is asked to stop leaves its last page.
enum class TQRStopMode {
    None,
    // The output is going away (a preview closed early): the page in progress gets no footer.
    DropPage,
    // The pages built so far are still wanted (a print cancelled part-way): the page in progress
    // is ended with its footer.
    EndPage,
};

// One thing a page drew, as the engine placed it. Kept only when recording is on: it is what
// tests read a page by, with the names of the controls that drew it.
struct TQRDrawnItem {
    enum Kind { Text, Line, Rectangle };
    Kind kind = Text;
    QString component; // name of the control that drew it
    QString band;      // name of its band
    // The lines the box shows, joined with '\n'; empty for shapes.
    QString text;
    TQRFont font;   // as the layout names it
    QString family; // the family it was drawn with
    Qt::Alignment alignment = Qt::AlignLeft;
    // The control's box on the paper. For a line: its start and length, height 0.
    TenthsRect box;
    // Where the first line of text starts, and its width at 96 pixels per inch.
    Tenths textLeft;
    Tenths textWidth;
};

struct TQRPageRecord {
    int pageNumber = 0;
    std::vector<TQRDrawnItem> items;

    // The `occurrence`-th item drawn by `component` on this page, or nullptr.
    const TQRDrawnItem *find(const QString &component, int occurrence = 0) const;
    // Every text `component` printed on this page, in order.
    QStringList texts(const QString &component) const;
};

class TQRPrinter;
class TQRPrintJob;

// The page being drawn, as drawing records (qrpage.h). Positions are in tenths of a millimetre
// from the paper's top-left corner; the records keep them in twips.
class TQRPagePainter
{
public:
    int pageNumber() const { return m_pageNumber; }
    bool recording() const { return m_record != nullptr; }

    // Paints a control's box white, covering what earlier controls drew there.
    void fillWhite(const TenthsRect &box);
    // One line of text from `top`, `width` as measured, drawn to span that width; `alignment`
    // places a line of one glyph in it.
    void text(Tenths left, Tenths top, Tenths width, const TQRTextMetrics &metrics, const QString &line,
              Qt::Alignment alignment);
    void line(Tenths x1, Tenths y1, Tenths x2, Tenths y2);
    // The box's outline, filled white.
    void rectangle(const TenthsRect &box);
    void record(TQRDrawnItem item);

private:
    friend class TQRPrinter;
    static double units(Tenths t) { return t.value() * TQRRecordPainter::TwipsPerInch / Tenths::TenthsPerInch; }
    static QRectF units(const TenthsRect &box);
    // Starts a page, kept as records or not (a print run's page outside the range).
    void begin(Tenths paperLength, bool keep);

    // Where something has been drawn on this page, by horizontal strips. A white box over
    // blank paper changes nothing and costs a record: boxes are kept only where they cover ink.
    void addInk(const QRectF &area);
    bool coversInk(const QRectF &area) const;
    static constexpr double StripHeight = 400.0;
    std::vector<std::vector<QRectF>> m_ink;

    TQRPageBuilder m_page;
    bool m_open = false;
    int m_pageNumber = 0;
    TQRPageRecord *m_record = nullptr;
    const TQRTextMetrics *m_font = nullptr;
    int m_fontIndex = -1;
};

// The output of one run of a report. Either it keeps the pages (a preview's run: encoded records
// in a TQRPageStore, from page 1) or it sends them to a printer as they are finished (a print run):
// a print job of its own plays each finished page on the printer on a thread of its own while
// the run lays out the next ones, so that a print costs about what playing its pages costs.
// A run writes to it on the run's thread while the preview reads it on the GUI thread: the
// status members are safe from any thread, and the signals come from the run's thread.
class TQRPrinter : public QObject
{
    Q_OBJECT
public:
    // Keeps the pages.
    explicit TQRPrinter(QObject *parent = nullptr);
    // Sends pages `firstPage` to `lastPage` (0: no limit) to `printer`; the others are built and
    // dropped. The print job starts with the first page in range. The printer is the job's from
    // then until the run has ended: nothing else may touch it meanwhile.
    TQRPrinter(QPrinter *printer, int firstPage, int lastPage, QObject *parent = nullptr);
    ~TQRPrinter() override;

    QPrinter *printer() const { return m_printer; }

    // Paper of the pages, as the run laid them out (orientation applied); 0 before the run has
    // begun its output.
    Tenths paperWidth() const { return m_paperWidth.load(); }
    Tenths paperLength() const { return m_paperLength.load(); }

    // Pages finished so far (in a print output: built, whether sent or not).
    int pageCount() const { return m_pageCount.load(); }
    // Pages begun so far: the finished ones and the one being built, if any.
    int pagesBegun() const { return m_pagesBegun.load(); }
    TQRPageStore &store() { return m_store; }
    const TQRPageStore &store() const { return m_store; }
    // Draws a kept page with its top-left corner at the painter's origin, at the painter
    // device's resolution (scale the painter for a zoom). EQRPageStoreError when it cannot be
    // read back, EQRPageError when it is not a page that can be drawn.
    void drawPage(QPainter &painter, int pageNumber) const;
    // Plays the kept pages `firstPage` to `lastPage` (0: no limit) onto `printer`, A4 or the
    // paper of the run, at full page. False when the printer could not be started.
    bool print(QPrinter *printer, int firstPage = 0, int lastPage = 0) const;

    bool isFinished() const { return m_finished.load(); }
    // Whether the run ended by an error: its pages are what it had made by then, and are not a
    // report to print or save.
    bool endedByError() const { return m_endedByError.load(); }
    // Rows walked times 100 over the rows, as a whole number.
    int progress() const { return m_progress.load(); }

    // Asks the run to stop before its next row. The first request wins.
    void requestStop(TQRStopMode mode);
    TQRStopMode stopRequested() const { return m_stop.load(); }

    // Called on the run's thread after every row the walk has printed. A print run on the GUI
    // thread uses it to keep its window alive; set it before the run starts.
    void setRowHook(std::function<void()> hook) { m_rowHook = std::move(hook); }

    // Filling an output that no run writes to, such as pages read back from a file: the paper,
    // then the pages in order, then finish(), which marks the pages complete as the end of a
    // run would. The signals are emitted as a run emits them.
    void setPaper(Tenths paperWidth, Tenths paperLength);
    // An encoded page (qrpage.h), checked by the caller.
    void appendPage(const QByteArray &page);
    void finish();

    // Keeping a record of what each page drew costs memory per item; off unless asked for.
    void setRecordPages(bool on) { m_recordPages = on; }

    TQRPageRecord pageRecord(int pageNumber) const;

Q_SIGNALS:
    void pageStarted(int pagesBegun);
    void pageFinished(int pageCount);
    void progressChanged(int percent);
    void runFinished();

private:
    friend class TQuickRep;
    friend struct TQRRun;
    // Used by the run.
    void beginOutput(Tenths paperWidth, Tenths paperLength);
    TQRPagePainter &beginPage(int pageNumber);
    void endPage();
    void endOutput(bool byError = false);
    void startJob();
    void endJob();
    void setProgress(int percent);
    void rowWalked();


    QPrinter *m_printer = nullptr;
    int m_firstPage = 0;
    int m_lastPage = 0;
    // From the first page sent to the end of the run.
    std::unique_ptr<TQRPrintJob> m_job;
    // Whether the page in progress goes to the printer.
    bool m_sendPage = false;

    TQRPageStore m_store;
    TQRPagePainter m_pagePainter;
    // Read by a preview on the GUI thread while the run sets them.
    std::atomic<Tenths> m_paperWidth;
    std::atomic<Tenths> m_paperLength;

    std::function<void()> m_rowHook;
    std::atomic<int> m_pagesBegun{0};
    std::atomic<int> m_pageCount{0};
    std::atomic<int> m_progress{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_endedByError{false};
    std::atomic<TQRStopMode> m_stop{TQRStopMode::None};

    bool m_recordPages = false;
    mutable std::mutex m_recordMutex;
    std::vector<TQRPageRecord> m_records;
    TQRPageRecord m_currentRecord;
};

// Before a print on `printer`: when it is a queue of the print service, the queue must exist and
// accept jobs, so that a print is neither lost in a queue that refuses it nor sent to another
// one. `chosen` is the queue the user chose (empty: the printer's own). EQRPrintError naming the
// printer and the service's reason. A stopped queue keeps its jobs until it is started again:
// that is a print like any other.
void checkPrintDestination(const QPrinter &printer, const QString &chosen);

// Sets `printer` up for pages of the given paper at full page, so that positions measured from
// the paper's corner hold on the sheet whatever the printer cannot reach.
void preparePrinterPaper(QPrinter *printer, Tenths paperWidth, Tenths paperLength);
