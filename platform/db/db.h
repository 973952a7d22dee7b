#pragma once

#include "platform/db/component.h"
#include "platform/db/sysutils.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TDataSet;

enum class TFieldType {
    ftUnknown,
    ftString,
    ftFixedChar,
    ftGuid,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftFMTBcd,
    ftDate,
    ftTime,
    ftTimeStamp,
    ftBlob,
    ftBoolean,
};

// The kind name the framework's type-mismatch message uses ("String", "Float", "BCD", ...).
QString FieldTypeName(TFieldType type);

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// What a data-aware control learns about its dataset. Sent on the thread that changed the
// dataset; a control that lives on another thread must carry it over itself.
struct TDataChange {
    enum Kind {
        ActiveChanged, // opened or closed: everything shown is stale
        RowInserted,   // `row` now holds a new row; rows from there on moved down by one
        RowRemoved,    // the row at `row` is gone; rows after it moved up by one
        RowChanged,    // a value of `row` changed
        Scrolled,      // the current row is now `row` (-1: none)
        StateChanged,  // the dataset's state changed
    };
    Kind kind;
    int row = -1;
};

// A control's link to a dataset.
class TDataLink
{
public:
    virtual ~TDataLink();
    virtual void dataEvent(const TDataChange &change) = 0;
    // Called before the current row is stored or its editing ended: a control holding text that
    // has not reached its field yet writes it now. May throw; the row then keeps its state.
    virtual void updateData() { }
};

// A column's description as a provider hands it over: the name and, for text, its width.
struct TFieldDef {
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;
};

class TField : public TComponent
{
    Q_OBJECT
public:
    TField(TComponent *owner, const QString &name, TFieldType type, int size = 0);
    ~TField() override;

    const QString &FieldName() const { return m_fieldName; }
    void setFieldName(const QString &name) { m_fieldName = name; }
    TFieldType DataType() const { return m_dataType; }
    int Size() const { return m_size; }

    // Attaches the field to a dataset: it joins the dataset's field list.
    void setDataSet(TDataSet *dataSet);
    TDataSet *DataSet() const { return m_dataSet; }
    // Position of the bound column in the dataset's open record; -1 while closed.
    int FieldNo() const { return m_fieldNo; }

    bool IsNull() const;
    virtual QString AsString() const;
    virtual void setAsString(const QString &text);
    virtual double AsFloat() const;
    virtual void setAsFloat(double value);
    // Text for display: the value through the display format; empty when null.
    virtual QString DisplayText() const;
    void Clear();

    // Whether a column of `type` may be bound to this field.
    virtual bool acceptsColumnType(TFieldType type) const = 0;
    virtual Qt::Alignment Alignment() const { return Qt::AlignLeft; }
    virtual int DisplayWidth() const = 0;

protected:
    friend class TDataSet;
    void checkWritable() const;

    TDataSet *m_dataSet = nullptr;
    QString m_fieldName;
    TFieldType m_dataType;
    int m_size;
    int m_fieldNo = -1;
};

class TStringField : public TField
{
    Q_OBJECT
public:
    // A text field with no size of its own has 20 characters.
    static constexpr int DefaultSize = 20;
    TStringField(TComponent *owner, const QString &name, const QString &fieldName, int size = DefaultSize);

    void setAsString(const QString &text) override;
    double AsFloat() const override;
    void setAsFloat(double value) override;
    bool acceptsColumnType(TFieldType type) const override;
    int DisplayWidth() const override { return m_size; }

    // Cut to at most `size` characters, never splitting a surrogate pair.
    static QString cut(const QString &text, int size);
};

class TFloatField : public TField
{
    Q_OBJECT
public:
    TFloatField(TComponent *owner, const QString &name, const QString &fieldName);

    const QString &DisplayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format) { m_displayFormat = format; }

    QString AsString() const override;
    // Empty text: null. Otherwise a plain number in the locale in force, or the text exactly as
    // the display format shows a value, or EConvertError ("'%s' is not a valid floating point
    // value for field '%s'") or EOverflow.
    void setAsString(const QString &text) override;
    double AsFloat() const override;
    void setAsFloat(double value) override;
    QString DisplayText() const override;
    bool acceptsColumnType(TFieldType type) const override;
    Qt::Alignment Alignment() const override { return Qt::AlignRight; }
    int DisplayWidth() const override { return 10; }
    // Characters an editor may let the user type (locale taken when the field was made).
    bool IsValidChar(QChar c) const;
    // Whether every character of a typed text is one IsValidChar allows; digits outside the
    // BMP come as two halves that only make sense together.
    bool acceptsTyped(const QString &typed) const;

private:
    QString m_displayFormat;
    QLocale m_inputLocale;
};

class TParam
{
public:
    explicit TParam(const QString &name)
        : m_name(name)
    {
    }
    const QString &Name() const { return m_name; }
    TFieldType DataType() const { return m_dataType; }
    void setDataType(TFieldType type) { m_dataType = type; }
    bool IsNull() const { return m_value.isNull(); }
    const QVariant &Value() const { return m_value; }

    QDate AsDate() const { return m_value.toDate(); }
    void setAsDate(const QDate &date);

private:
    QString m_name;
    TFieldType m_dataType = TFieldType::ftUnknown;
    QVariant m_value;
};

// A ":name" marker of a SQL text: where it starts (at the colon), its length (colon included) and
// the name.
struct TParamMarker {
    qsizetype start = 0;
    qsizetype length = 0;
    QString name;
};

class TParams
{
public:
    int Count() const { return int(m_items.size()); }
    TParam &operator[](int i) { return *m_items[size_t(i)]; }
    const TParam &operator[](int i) const { return *m_items[size_t(i)]; }
    TParam *FindParam(const QString &name) const;
    // EDatabaseError "Parameter '%s' not found" (prefixed by `owner`'s name) when absent.
    TParam &ParamByName(const QString &name, const TComponent *owner = nullptr) const;
    TParam &Add(const QString &name);
    void Clear() { m_items.clear(); }

    // Every ":name" marker of a SQL text outside quoted literals, quoted identifiers and comments,
    // in order, a name as often as it stands. "::" is not a marker.
    static std::vector<TParamMarker> markers(const QString &sql);
    // The parameters of a SQL text: the markers' names in order of appearance, a name once
    // (without regard to letter case).
    static QStringList ParseNames(const QString &sql);
    // The text as a server takes it, every marker turned into "?"; `names` gets the markers'
    // names in their order, a name as often as it stands.
    static QString placeholderText(const QString &sql, QStringList &names);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

// The dataset framework: states, field list, navigation, editing and data links. Subclasses
// hold the records; the base class owns the rules every dataset shares.
class TDataSet : public TComponent
{
    Q_OBJECT
public:
    explicit TDataSet(TComponent *owner = nullptr, const QString &name = QString());
    ~TDataSet() override;

    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void Open();
    void Close();

    void First();
    void Next();
    void Prior();
    void Last();
    // Moves to row `row` (0-based). Ends the editing of the row it leaves.
    void MoveTo(int row);
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    // Stored rows; a new row not stored yet is not counted.
    virtual int RecordCount() const = 0;

    // Editing. Messages are the framework's, prefixed with the dataset's name.
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Ends the editing of the current row: writes what controls still hold, then stores a changed
    // row or drops an unchanged one. Nothing in browse state.
    void CheckBrowseMode();
    bool Modified() const { return m_modified; }
    // Asks every data link to write what it still holds into its field.
    void UpdateRecord();

    const std::vector<TField *> &Fields() const { return m_fields; }
    TField *FindField(const QString &fieldName) const;
    // EDatabaseError "Field '%s' not found" when absent.
    TField *FieldByName(const QString &fieldName) const;

    // Held by every change to the rows, the current row and the data links, and by a report run
    // on a worker thread whenever it reads the rows: a change made on the GUI thread while a run
    // is ending waits for the row in progress instead of pulling it from under the run. Reads on
    // the thread that makes the changes need no lock.
    std::recursive_mutex &walkLock() const { return m_walkLock; }

    void addDataLink(TDataLink *link);
    void removeDataLink(TDataLink *link);

    // Random access for controls that show many rows at once. rowCount() counts a new row not
    // stored yet as well; currentRow() is -1 when there is none. Forward-only datasets say 0.
    virtual int rowCount() const { return 0; }
    virtual int currentRow() const { return -1; }
    virtual bool rowIsNull(int row, const TField *field) const;
    virtual QString rowText(int row, const TField *field) const;
    virtual double rowDouble(int row, const TField *field) const;
    // Display text of `field` in row `row`, through the field's display format.
    QString rowDisplayText(int row, const TField *field) const;

    // Whether there is a row for the fields to read (a closed or empty dataset has none).
    virtual bool hasCurrentRecord() const { return Active(); }

    // Current-record access used by TField. Text is handed over as UTF-8 where it is stored so.
    virtual bool fieldIsNull(const TField *field) const = 0;
    virtual QString fieldText(const TField *field) const = 0;
    virtual double fieldDouble(const TField *field) const = 0;
    // Appends the field's text as UTF-8; the default converts fieldText().
    virtual void fieldTextUtf8(const TField *field, std::string &out) const;
    virtual void setFieldNull(TField *field);
    virtual void setFieldText(TField *field, const QString &text);
    virtual void setFieldDouble(TField *field, double value);

protected:
    friend class TField;
    // Opens the records and returns the description of the columns; the base binds the field
    // objects to them by name.
    virtual std::vector<TFieldDef> InternalOpen() = 0;
    virtual void InternalClose() = 0;
    // Navigation over stored rows; each returns false when there is no such row.
    virtual bool InternalFirst() = 0;
    virtual bool InternalNext() = 0;
    virtual bool InternalPrior();
    virtual bool InternalLast();
    virtual bool InternalMoveTo(int row);
    // Editing primitives for datasets that can edit; the base refuses them otherwise.
    virtual void InternalInsert(bool append);
    virtual void InternalEdit();
    virtual void InternalPost();
    virtual void InternalCancel();
    virtual void InternalDelete();
    virtual bool CanModify() const { return false; }

    void CheckActive() const;
    void SetState(TDataSetState state);
    void DataEvent(TDataChange::Kind kind, int row = -1);
    void setEofBof(bool eof, bool bof)
    {
        m_eof = eof;
        m_bof = bof;
    }
    // Called by fields: a value of the current row was written.
    void fieldChanged(TField *field);
    // Binds each field object to its column by name; the first that fails ends the opening.
    virtual void BindFields(const std::vector<TFieldDef> &columns);

private:
    void attachField(TField *field);
    void detachField(TField *field);
    // A new row in insert state, at the end of the rows when `append`, else before the current one.
    void insertRow(bool append);

    // Atomic: the GUI thread reads them while a report run on a worker moves the current row.
    std::atomic<TDataSetState> m_state = TDataSetState::dsInactive;
    std::atomic<bool> m_eof = true;
    std::atomic<bool> m_bof = true;
    mutable std::recursive_mutex m_walkLock;
    bool m_modified = false;
    std::vector<TField *> m_fields;
    std::vector<TDataLink *> m_links; // guarded by m_walkLock: a run tells them from its thread
};
