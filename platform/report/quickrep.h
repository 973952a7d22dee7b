#pragma once

#include "platform/db/component.h"
#include "platform/db/db.h"
#include "platform/report/qrprinter.h"
#include "platform/report/qrtext.h"
#include "platform/report/qrunits.h"

#include <QFlags>
#include <QPageLayout>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QPrinter;
class TQuickRep;
class TQRBand;
class TQRCreateReportThread;
struct TQRRun;

enum class TQRBandType { rbPageHeader, rbDetail, rbPageFooter, rbSummary };

// The report's and the bands' before-print events. The flag comes in set; clearing it skips the
// whole report or that one band.
using TQRReportBeforePrintEvent = std::function<void(TQuickRep *sender, bool &printReport)>;
using TQRBandBeforePrintEvent = std::function<void(TQRBand *sender, bool &printBand)>;

// Something a band prints: a box placed relative to the band's top-left corner.
class TQRPrintable : public TComponent
{
    Q_OBJECT
public:
    TQRPrintable(TQRBand *band, const QString &name);

    TQRBand *Band() const;

    Tenths Left() const { return m_left; }
    Tenths Top() const { return m_top; }
    Tenths Width() const { return m_width; }
    Tenths Height() const { return m_height; }
    void setBounds(Tenths left, Tenths top, Tenths width, Tenths height);
    // The layout is designed in pixels; this is the only way they reach the box.
    void setPixelBounds(double left, double top, double width, double height);

protected:
    friend class TQuickRep;
    friend struct TQRRun;
    // At the start of every run, on the run's thread.
    virtual void prepare(TQRRun &) { }
    // Prints the control with its band's top-left corner at `origin`.
    virtual void print(TQRPagePainter &page, Tenths originLeft, Tenths originTop, const TQRRun &run) = 0;

    Tenths m_left;
    Tenths m_top;
    Tenths m_width;
    Tenths m_height;
};

// A control that prints text: a white box, the text from its top edge, as many lines as the box
// is high. With auto-size on the box takes the width of the text, which is never broken.
class TQRCustomLabel : public TQRPrintable
{
    Q_OBJECT
public:
    using TQRPrintable::TQRPrintable;

    const TQRFont &Font() const { return m_font; }
    void setFont(const TQRFont &font) { m_font = font; }
    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    void setAutoSize(bool on) { m_autoSize = on; }
    // For a text that must never print in part, such as an amount: wider than its box, it is
    // drawn whole with its glyphs set closer, just enough to span the box, instead of being cut.
    // Only a carriage return ends one of its lines.
    void setKeepWhole(bool on) { m_keepWhole = on; }

protected:
    // What the control prints now.
    virtual QString printText(const TQRRun &run) const = 0;
    void prepare(TQRRun &run) override;
    void print(TQRPagePainter &page, Tenths originLeft, Tenths originTop, const TQRRun &run) override;

private:
    TQRFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_autoSize = false;
    bool m_keepWhole = false;
    const TQRTextMetrics *m_metrics = nullptr; // the run's, valid during a run
};

class TQRLabel : public TQRCustomLabel
{
    Q_OBJECT
public:
    using TQRCustomLabel::TQRCustomLabel;

    // Written by handlers while a run goes on; a band prints the caption the label holds at the
    // moment the band prints.
    const QString &Caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }

protected:
    QString printText(const TQRRun &) const override { return m_caption; }

private:
    QString m_caption;
};

// Prints the display text of a field of the current row. A field that its dataset does not
// define prints nothing, and so does a closed dataset or a pass without a row.
class TQRDBText : public TQRCustomLabel
{
    Q_OBJECT
public:
    using TQRCustomLabel::TQRCustomLabel;

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet) { m_dataSet = dataSet; }
    void setDataField(const QString &name) { m_dataField = name; }

protected:
    void prepare(TQRRun &run) override;
    QString printText(const TQRRun &) const override;

private:
    QPointer<TDataSet> m_dataSet;
    QString m_dataField;
    QPointer<TField> m_field; // looked up by name when a run starts
};

enum class TQRSysDataType { qrsPageNumber };

// Prints its text followed by a value the engine keeps, such as the page number.
class TQRSysData : public TQRCustomLabel
{
    Q_OBJECT
public:
    using TQRCustomLabel::TQRCustomLabel;

    void setData(TQRSysDataType data) { m_data = data; }
    const QString &Text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

protected:
    QString printText(const TQRRun &run) const override;

private:
    TQRSysDataType m_data = TQRSysDataType::qrsPageNumber;
    QString m_text;
};

enum class TQRShapeType { qrsRectangle, qrsHorLine, qrsVertLine };

// A black line one device pixel wide across the middle of its box, or the box's outline filled
// white.
class TQRShape : public TQRPrintable
{
    Q_OBJECT
public:
    using TQRPrintable::TQRPrintable;

    void setShape(TQRShapeType shape) { m_shape = shape; }

protected:
    void print(TQRPagePainter &page, Tenths originLeft, Tenths originTop, const TQRRun &run) override;

private:
    TQRShapeType m_shape = TQRShapeType::qrsRectangle;
};

// A strip across the page that prints its controls in the order they were made.
class TQRBand : public TComponent
{
    Q_OBJECT
public:
    TQRBand(TQuickRep *report, const QString &name, TQRBandType type);

    TQuickRep *Report() const;
    TQRBandType BandType() const { return m_type; }
    Tenths Height() const { return m_height; }
    void setHeight(Tenths height) { m_height = height; }

    const TQRBandBeforePrintEvent &BeforePrint() const { return m_beforePrint; }
    void setBeforePrint(TQRBandBeforePrintEvent handler) { m_beforePrint = std::move(handler); }

    // The controls, in the order they print.
    std::vector<TQRPrintable *> Controls() const;

private:
    TQRBandType m_type;
    Tenths m_height;
    TQRBandBeforePrintEvent m_beforePrint;
};

// The paper and margins, in the order the layout stores them.
struct TQRPage {
    Tenths BottomMargin{100.0};
    Tenths Length{2970.0};
    Tenths TopMargin{100.0};
    Tenths Width{2100.0};
    Tenths LeftMargin{100.0};
    Tenths RightMargin{100.0};
    Tenths ColumnSpace{0.0};
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    int Columns = 1;
};

// What a print run applies to its printer. First and last page 0 mean all pages.
struct TQRPrinterSettings {
    QString PrinterName; // empty: the system's default printer
    int Copies = 1;
    bool Duplex = false;
    int FirstPage = 0;
    int LastPage = 0;
};

// Marks the report busy for one run. Taken on the thread that decides to run (the GUI thread),
// handed to the run, and given back when the run ends, or when the claim is dropped unused.
class TQRRunClaim
{
public:
    TQRRunClaim() = default;
    TQRRunClaim(TQRRunClaim &&other) noexcept
        : m_report(std::exchange(other.m_report, nullptr))
    {
    }
    TQRRunClaim &operator=(TQRRunClaim &&other) noexcept;
    ~TQRRunClaim();
    explicit operator bool() const { return m_report != nullptr; }

private:
    friend class TQuickRep;
    explicit TQRRunClaim(TQuickRep *report)
        : m_report(report)
    {
    }
    TQuickRep *m_report = nullptr;
};

// A banded report: a page header at the top of each page, a detail band for each row of its
// dataset, a page footer at a fixed place at the foot of each page and a summary after the last
// row. A run walks the dataset and lays the bands out on pages, firing the before-print events
// in this order:
//   1. the report's, before anything else;
//   2. for each row: the detail band's, then the fit test; if the band does not fit, the page
//      footer's (the row that did not fit still current) and the footer, then the page header of
//      the next page; then the detail line;
//   3. the summary's, then its fit test (ending the page first when it does not fit);
//   4. the last page's footer (with LastPageFooter).
// A run is not tied to a thread: it touches no widget, so a preview can run it on a worker while
// the GUI thread shows the pages as they come.
//
// What the window that shows the dataset needs to know about runs:
//   - A run moves the dataset's current row and notifies its data links, on the worker during a
//     preview. It reads the rows, from its first move to its last footer, only under the
//     dataset's walk lock, so a change made on the GUI thread waits for the row in progress.
//   - Before each row the run looks, under that lock, for a stop request and for a row being
//     edited. A row being edited is the user's: the run stops there without the summary and the
//     last footer, and never stores, drops or moves off an edit it did not start. Only its first
//     move ends an edit still open, as the report prints the rows the user sees.
//   - runEnded() comes on the GUI thread once that run has really stopped: for a preview, after
//     its worker thread has finished. The report is idle again when it comes.
//   - A preview closed before its run was complete returns at once, and the run ends a row later.
//     Busy() stays true until then; waitUntilIdle() waits for it without freezing the windows.
class TQuickRep : public TComponent
{
    Q_OBJECT
public:
    enum Option { FirstPageHeader = 0x1, LastPageFooter = 0x2 };
    Q_DECLARE_FLAGS(Options, Option)

    explicit TQuickRep(TComponent *owner = nullptr, const QString &name = QString());
    // A preview run still going is stopped and waited for: it uses the bands freed here.
    ~TQuickRep() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet) { m_dataSet = dataSet; }
    void setReportOptions(Options options) { m_options = options; }
    void setPrintIfEmpty(bool on) { m_printIfEmpty = on; }
    const TQRPage &Page() const { return m_page; }
    void setPage(const TQRPage &page) { m_page = page; }
    const QString &ReportTitle() const { return m_reportTitle; }
    void setReportTitle(const QString &title) { m_reportTitle = title; }
    const TQRPrinterSettings &PrinterSettings() const { return m_printerSettings; }
    void setPrinterSettings(const TQRPrinterSettings &settings) { m_printerSettings = settings; }

    const TQRReportBeforePrintEvent &BeforePrint() const { return m_beforePrint; }
    void setBeforePrint(TQRReportBeforePrintEvent handler) { m_beforePrint = std::move(handler); }

    std::vector<TQRBand *> Bands() const;

    // The paper as the page is laid out, orientation applied.
    Tenths PaperWidth() const;
    Tenths PaperLength() const;

    // Busy from a claim to the end of the run it was handed to; a preview's claim is held until
    // its worker thread has finished.
    bool Busy() const { return m_busy.load(); }
    // An empty claim while the report is busy.
    TQRRunClaim ClaimRun();
    // Runs the report into `output` under `claim`, on the calling thread, and returns when the
    // run has ended. An exception from a handler or the dataset ends the run: the pages so far,
    // the one in progress as far as it got, stay in the output, which is marked finished; the
    // report is free again; the exception goes on to the caller.
    void Run(TQRRunClaim claim, TQRPrinter &output);
    // The same with a claim the caller keeps: the report stays busy until the caller drops it.
    void RunUnderClaim(const TQRRunClaim &claim, TQRPrinter &output);
    // Claims and runs in one go; false (and nothing happens) while the report is busy.
    bool Prepare(TQRPrinter &output);
    // A print run to `printer` on the calling thread (the GUI thread), with the printer settings
    // applied: paper, orientation, copies; pages outside FirstPage..LastPage are built but not
    // sent. The pages sent are drawn on the printer by the run's print job on a thread of its
    // own, which has ended when this returns. `prepareOutput` may hook into the run's output
    // before it starts. False while busy. Followed by runEnded(). EQRPrintError, before the run
    // starts, when the printer is a queue that is gone or refuses jobs (checkPrintDestination);
    // and at the end when the print service refuses the job.
    bool Print(QPrinter *printer, const std::function<void(TQRPrinter &)> &prepareOutput = {});
    // Printer name, copies and duplex of the printer settings, onto `printer`.
    void applyPrinterSettings(QPrinter *printer) const;
    // Asks the run in progress, if any, to stop before its next row.
    void RequestStop(TQRStopMode mode);
    // The page being printed, during a run.
    int PageNumber() const { return m_pageNumber; }

    // The standard preview, modal: starts a preview run on a worker thread and shows its pages
    // as they are finished, in the preview window, until the user closes it. Does nothing while
    // the report is busy; throws, starting nothing, when no preview window has been set. GUI
    // thread.
    void Preview();
    // What Preview() shows a run in: called on the GUI thread with the run just started, it
    // returns once the user has closed the window. The engine has no window of its own; the
    // program sets this once at start-up.
    using PreviewWindow = std::function<void(TQuickRep *report, std::shared_ptr<TQRPrinter> run)>;
    static void setPreviewWindow(PreviewWindow show);
    // Starts a preview run on a worker thread and returns its output, or nothing while the
    // report is busy. Preview() shows it; a window of one's own may as well. GUI thread.
    std::shared_ptr<TQRPrinter> StartPreviewRun();
    // Whether a preview run's worker is still going (it may have been asked to stop).
    bool PreviewRunning() const { return m_previewRun != nullptr; }
    // Returns once no preview run is going, handling events meanwhile so that the windows keep
    // painting; user input waits in the queue until then, so nothing the user does can start
    // while the run ends. Does not ask the run to stop: RequestStop first where that is wanted.
    // GUI thread.
    void waitUntilIdle();

    // The printer print runs go to: the one set with setPrinter() or, by default, the report's
    // own on the system's default printer.
    QPrinter *Printer();
    // A printer of the caller's (it stays the caller's); nullptr goes back to the report's own.
    void setPrinter(QPrinter *printer) { m_printer = printer; }
    // Whether a print run has somewhere to go: a printer set by the caller, or an installed one.
    bool PrinterAvailable() const;

    // Where an error that ends a run started from the preview goes, on the GUI thread. Called
    // inside a catch block, like the application's default error handler, which is what it is
    // meant to reach; with none set the error is thrown on from the event handler.
    using ExceptionHandler = std::function<void(QObject *sender)>;
    static void setExceptionHandler(ExceptionHandler handler);
    // Call inside a catch block.
    static void handleException(QObject *sender);

Q_SIGNALS:
    void runEnded();

private:
    friend class TQRRunClaim;
    friend struct TQRRun;
    friend class TQRCreateReportThread;
    void release() { m_busy = false; }
    void runClaimed(TQRPrinter &output);
    void previewRunEnded(std::exception_ptr error);

    QPointer<TDataSet> m_dataSet;
    Options m_options;
    bool m_printIfEmpty = false;
    TQRPage m_page;
    QString m_reportTitle;
    TQRPrinterSettings m_printerSettings;
    TQRReportBeforePrintEvent m_beforePrint;

    std::atomic<bool> m_busy{false};
    int m_pageNumber = 0;
    std::mutex m_outputMutex;
    TQRPrinter *m_output = nullptr;

    TQRCreateReportThread *m_previewRun = nullptr;
    QPrinter *m_printer = nullptr;
    std::unique_ptr<QPrinter> m_ownPrinter;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TQuickRep::Options)
