/*
 * Implements fields, parameters and datasets over row storage supplied by subclasses. A TField
 * reaches its value only through its attached TDataSet and the column number BindFields gives it
 * at Open; writes go through checkWritable and take the dataset's recursive walk lock. TDataSet
 * runs the browse, edit and insert states around virtual Internal* hooks, whose defaults refuse
 * moving backwards and changing data, and reports each change to its data links through DataEvent.
 * TParams finds ':name' markers in SQL outside quotes and comments. Float fields format and parse
 * with the amount functions, so edited text reads back to the same double.
 */
#include "platform/db/db.h"

#include "platform/db/amount.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

QString FieldTypeName(TFieldType type)
{
    switch (type) {
    case TFieldType::ftUnknown:
        return QStringLiteral("Unknown");
    case TFieldType::ftString:
        return QStringLiteral("String");
    case TFieldType::ftFixedChar:
        return QStringLiteral("FixedChar");
    case TFieldType::ftGuid:
        return QStringLiteral("Guid");
    case TFieldType::ftSmallint:
        return QStringLiteral("Smallint");
    case TFieldType::ftInteger:
        return QStringLiteral("Integer");
    case TFieldType::ftLargeint:
        return QStringLiteral("Largeint");
    case TFieldType::ftFloat:
        return QStringLiteral("Float");
    case TFieldType::ftCurrency:
        return QStringLiteral("Currency");
    case TFieldType::ftBCD:
        return QStringLiteral("BCD");
    case TFieldType::ftFMTBcd:
        return QStringLiteral("FMTBcdField");
    case TFieldType::ftDate:
        return QStringLiteral("Date");
    case TFieldType::ftTime:
        return QStringLiteral("Time");
    case TFieldType::ftTimeStamp:
        return QStringLiteral("TimeStamp");
    case TFieldType::ftBlob:
        return QStringLiteral("Blob");
    case TFieldType::ftBoolean:
        return QStringLiteral("Boolean");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("Unknown");
}

TDataLink::~TDataLink() = default;

// ---------------------------------------------------------------------------------------- fields

TField::TField(TComponent *owner, const QString &name, TFieldType type, int size)
    : TComponent(owner, name)
    , m_dataType(type)
    , m_size(size)
{
}

// Detaching closes the dataset if it is open, before the field goes away.
TField::~TField()
{
    if (m_dataSet)
        m_dataSet->detachField(this);
}

// Nothing happens for the same dataset. Otherwise the field leaves its old dataset, which closes
// that dataset if it is open, and joins the new one's list; it gets a column only when that
// dataset next opens.
void TField::setDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachField(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachField(this);
}

bool TField::IsNull() const
{
    // A field with no dataset, an unbound field, and a dataset with no current row all read as
    // null, so the readers below need no further checks.
    if (!m_dataSet || m_fieldNo < 0 || !m_dataSet->hasCurrentRecord())
        return true;
    return m_dataSet->fieldIsNull(this);
}

QString TField::AsString() const
{
    if (IsNull())
        return QString();
    return m_dataSet->fieldText(this);
}

void TField::setAsString(const QString &text)
{
    // checkWritable runs before the lock because it raises when there is no dataset to lock.
    checkWritable();
    const std::lock_guard<std::recursive_mutex> guard(m_dataSet->walkLock());
    m_dataSet->setFieldText(this, text);
}

double TField::AsFloat() const
{
    return IsNull() ? 0.0 : m_dataSet->fieldDouble(this);
}

void TField::setAsFloat(double value)
{
    checkWritable();
    const std::lock_guard<std::recursive_mutex> guard(m_dataSet->walkLock());
    m_dataSet->setFieldDouble(this, value);
}

QString TField::DisplayText() const
{
    return AsString();
}

void TField::Clear()
{
    checkWritable();
    const std::lock_guard<std::recursive_mutex> guard(m_dataSet->walkLock());
    m_dataSet->setFieldNull(this);
}

void TField::checkWritable() const
{
    // DatabaseError does not return, so the State() calls below run only for a bound field.
    if (!m_dataSet || m_fieldNo < 0)
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), m_dataSet);
    if (m_dataSet->State() != TDataSetState::dsEdit && m_dataSet->State() != TDataSetState::dsInsert)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), m_dataSet);
}

TStringField::TStringField(TComponent *owner, const QString &name, const QString &fieldName, int size)
    : TField(owner, name, TFieldType::ftString, size > 0 ? size : DefaultSize)
{
    setFieldName(fieldName);
}

QString TStringField::cut(const QString &text, int size)
{
    // `size` counts UTF-16 units. When the cut would split a surrogate pair, the high half goes
    // too: with size 3, "ab" followed by one character outside the basic plane (four units)
    // becomes "ab".
    if (text.size() <= size)
        return text;
    qsizetype end = size;
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    return text.left(end);
}

void TStringField::setAsString(const QString &text)
{
    checkWritable();
    const std::lock_guard<std::recursive_mutex> guard(m_dataSet->walkLock());
    m_dataSet->setFieldText(this, cut(text, m_size));
}

double TStringField::AsFloat() const
{
    // Surrounding white space is trimmed and empty text reads as 0. The default locale and no
    // format are used, so grouped text raises EConvertError, and so does Overflow.
    const QString text = AsString().trimmed();
    if (text.isEmpty())
        return 0.0;
    double v = 0;
    if (ParseAmount(text, v) != AmountParse::Ok)
        throw EConvertError(Format(QStringLiteral("'%s' is not a valid floating point value"), {text}));
    return v;
}

void TStringField::setAsFloat(double value)
{
    // PlainNumber's text reads back through AsFloat to the same double. NaN and the infinities are
    // stored as "NAN", "INF" or "-INF", which AsFloat then refuses.
    setAsString(PlainNumber(value));
}

bool TStringField::acceptsColumnType(TFieldType type) const
{
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftGuid;
}

TFloatField::TFloatField(TComponent *owner, const QString &name, const QString &fieldName)
    : TField(owner, name, TFieldType::ftFloat, 0)
{
    setFieldName(fieldName);
}

QString TFloatField::AsString() const
{
    if (IsNull())
        return QString();
    // PlainNumber rather than the display format, so this text parses back to the stored double.
    return PlainNumber(m_dataSet->fieldDouble(this));
}

void TFloatField::setAsString(const QString &text)
{
    checkWritable();
    const std::lock_guard<std::recursive_mutex> guard(m_dataSet->walkLock());
    // Empty text clears the field instead of failing to parse.
    if (text.isEmpty()) {
        m_dataSet->setFieldNull(this);
        return;
    }
    double v = 0;
    // The display format is passed so the grid editor's grouped text, as DisplayText wrote it, is
    // accepted back.
    switch (ParseAmount(text, v, QLocale(), m_displayFormat)) {
    case AmountParse::Ok:
        m_dataSet->setFieldDouble(this, v);
        return;
    // A value too large for a double raises EOverflow; unreadable text falls through to
    // EConvertError, which names the field.
    case AmountParse::Overflow:
        throw EOverflow(QStringLiteral("Floating point overflow"));
    case AmountParse::Invalid:
        break;
    }
    throw EConvertError(
        Format(QStringLiteral("'%s' is not a valid floating point value for field '%s'"), {text, m_fieldName}));
}

double TFloatField::AsFloat() const
{
    return TField::AsFloat();
}

void TFloatField::setAsFloat(double value)
{
    TField::setAsFloat(value);
}

QString TFloatField::DisplayText() const
{
    if (IsNull())
        return QString();
    const double v = m_dataSet->fieldDouble(this);
    if (m_displayFormat.isEmpty())
        return PlainNumber(v);
    // Formatted with the default locale, the same one setAsString parses with.
    return FormatFloat(m_displayFormat, v);
}

bool TFloatField::acceptsColumnType(TFieldType type) const
{
    return type == TFieldType::ftFloat || type == TFieldType::ftCurrency;
}

bool TFloatField::IsValidChar(QChar c) const
{
    // Filters keystrokes with the symbols of m_inputLocale.
    return IsAmountChar(c.unicode(), m_inputLocale);
}

bool TFloatField::acceptsTyped(const QString &typed) const
{
    // An empty string is accepted.
    return IsAmountInput(typed, m_inputLocale);
}

// ---------------------------------------------------------------------------------------- params

void TParam::setAsDate(const QDate &date)
{
    // Setting a date also sets the parameter's type.
    m_dataType = TFieldType::ftDate;
    m_value = date;
}

TParam *TParams::FindParam(const QString &name) const
{
    return findByName(m_items, name, &TParam::Name);
}

TParam &TParams::ParamByName(const QString &name, const TComponent *owner) const
{
    if (TParam *p = FindParam(name))
        return *p;
    // DatabaseError does not return, so no value is needed after it.
    DatabaseError(Format(QStringLiteral("Parameter '%s' not found"), {name}), owner);
}

TParam &TParams::Add(const QString &name)
{
    // There is no check for an existing name; FindParam and ParamByName return the first of equal
    // names.
    m_items.push_back(std::make_unique<TParam>(name));
    return *m_items.back();
}

std::vector<TParamMarker> TParams::markers(const QString &sql)
{
    std::vector<TParamMarker> found;
    const qsizetype n = sql.size();
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // The inner loop stops on the closing quote and the outer loop's step moves past it. An
        // unclosed quote runs to the end, so a colon inside ':x' or "a:b" never starts a marker.
        if (c == u'\'' || c == u'"') {
            // A quoted literal or identifier runs to its closing quote; a doubled quote stays inside.
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // A line comment runs to the newline, which the loop's step then passes.
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            i += 2;
            while (i + 1 < n && !(sql[i] == u'*' && sql[i + 1] == u'/'))
                ++i;
            ++i;
        } else if (c == u':') {
            // A double colon, as in x::int, is skipped whole, so neither colon starts a marker.
            if (i + 1 < n && sql[i + 1] == u':') {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // A colon followed by no name character stays as text. "a = :id_1 and b = 'x'" gives
            // one marker that starts at the colon, with length 5 and name "id_1".
            if (j > i + 1) {
                found.push_back({i, j - i, sql.mid(i + 1, j - i - 1)});
                i = j - 1;
            }
        }
    }
    return found;
}

QStringList TParams::ParseNames(const QString &sql)
{
    QStringList names;
    for (const TParamMarker &marker : markers(sql)) {
        bool known = false;
        // Keeps the first spelling of each name, letter case ignored, in order of first use.
        for (const QString &existing : std::as_const(names))
            known = known || existing.compare(marker.name, Qt::CaseInsensitive) == 0;
        if (!known)
            names << marker.name;
    }
    return names;
}

QString TParams::placeholderText(const QString &sql, QStringList &names)
{
    QString out;
    out.reserve(sql.size());
    qsizetype done = 0;
    // Every occurrence becomes '?' and appends its name, repeats included, so `names` matches the
    // placeholders by position. "a = :x or b = :X" gives "a = ? or b = ?" and appends x and X to
    // whatever `names` already holds.
    for (const TParamMarker &marker : markers(sql)) {
        out += QStringView(sql).mid(done, marker.start - done);
        out += u'?';
        names << marker.name;
        done = marker.start + marker.length;
    }
    out += QStringView(sql).mid(done);
    return out;
}

// --------------------------------------------------------------------------------------- dataset

namespace {

[[noreturn]] void readOnlyError(const TDataSet *dataSet)
{
    DatabaseError(QStringLiteral("Cannot modify a read-only dataset"), dataSet);
}

[[noreturn]] void unidirectionalError(const TDataSet *dataSet)
{
    DatabaseError(QStringLiteral("Operation not allowed on a unidirectional dataset"), dataSet);
}

} // namespace

TDataSet::TDataSet(TComponent *owner, const QString &name)
    : TComponent(owner, name)
{
}

TDataSet::~TDataSet()
{
    // The fields are only unbound, not deleted. Clearing their dataset pointer keeps their later
    // destructors from calling back into this object.
    for (TField *f : m_fields) {
        f->m_dataSet = nullptr;
        f->m_fieldNo = -1;
    }
}

void TDataSet::attachField(TField *field)
{
    m_fields.push_back(field);
}

void TDataSet::detachField(TField *field)
{
    // Freeing a field closes its dataset: nothing may read through a field list with a hole.
    if (Active()) {
        // Errors from Close are swallowed because this also runs from a field's destructor, where
        // no error may escape.
        try {
            Close();
        } catch (...) {
        }
    }
    m_fields.erase(std::remove(m_fields.begin(), m_fields.end(), field), m_fields.end());
    field->m_fieldNo = -1;
}

void TDataSet::Open()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    if (Active())
        return;
    // The columns come from the subclass. If binding fails, every field is unbound and the storage
    // is closed again before the error goes on, so the dataset stays inactive.
    std::vector<TFieldDef> columns = InternalOpen();
    try {
        BindFields(columns);
    } catch (...) {
        for (TField *f : m_fields)
            f->m_fieldNo = -1;
        InternalClose();
        throw;
    }
    m_modified = false;
    m_state = TDataSetState::dsBrowse;
    // An empty result sets both eof and bof; otherwise only bof is set, with the cursor on the
    // first row.
    const bool any = InternalFirst();
    setEofBof(!any, true);
    DataEvent(TDataChange::ActiveChanged);
}

void TDataSet::Close()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    if (!Active())
        return;
    // The state is inactive before InternalClose and before the ActiveChanged notice, so links see
    // a closed dataset.
    m_state = TDataSetState::dsInactive;
    m_modified = false;
    InternalClose();
    for (TField *f : m_fields)
        f->m_fieldNo = -1;
    setEofBof(true, true);
    DataEvent(TDataChange::ActiveChanged);
}

void TDataSet::BindFields(const std::vector<TFieldDef> &columns)
{
    for (TField *f : m_fields) {
        int found = -1;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Takes the first column whose name matches, letter case ignored; the field keeps that
            // column's index as m_fieldNo.
            if (columns[i].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                found = int(i);
                break;
            }
        }
        if (found < 0)
            DatabaseError(Format(QStringLiteral("Field '%s' not found"), {f->FieldName()}), this);
        const TFieldType actual = columns[size_t(found)].type;
        // Each field class lists the column types it accepts; a mismatch raises, and Open then
        // unbinds every field.
        if (!f->acceptsColumnType(actual)) {
            DatabaseError(Format(QStringLiteral("Type mismatch for field '%s', expecting: %s actual: %s"),
                                 {f->FieldName(), FieldTypeName(f->DataType()), FieldTypeName(actual)}),
                          this);
        }
        f->m_fieldNo = found;
    }
}

void TDataSet::CheckActive() const
{
    if (!Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), this);
}

void TDataSet::SetState(TDataSetState state)
{
    // StateChanged is sent only when the state really changes.
    if (m_state == state)
        return;
    m_state = state;
    DataEvent(TDataChange::StateChanged);
}

void TDataSet::DataEvent(TDataChange::Kind kind, int row)
{
    const TDataChange change{kind, row};
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    // A link may remove itself while it is told; walk a copy.
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *link : links) {
        // A link removed during the walk is skipped; a link added during it is not told about this
        // event.
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            link->dataEvent(change);
    }
}

void TDataSet::addDataLink(TDataLink *link)
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    // Adding the same link twice has no effect.
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TDataSet::removeDataLink(TDataLink *link)
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

TField *TDataSet::FindField(const QString &fieldName) const
{
    return findByName(m_fields, fieldName, &TField::FieldName);
}

TField *TDataSet::FieldByName(const QString &fieldName) const
{
    if (TField *f = FindField(fieldName))
        return f;
    DatabaseError(Format(QStringLiteral("Field '%s' not found"), {fieldName}), this);
}

void TDataSet::UpdateRecord()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    const std::vector<TDataLink *> links = m_links;
    // Every link's updateData is called over a copy of the list, before Post and CheckBrowseMode
    // decide what happens to the row.
    for (TDataLink *link : links)
        link->updateData();
}

void TDataSet::CheckBrowseMode()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckActive();
    // Outside edit and insert there is nothing to do. Otherwise the links are updated, and the row
    // is posted if a field changed it or cancelled if none did.
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    UpdateRecord();
    if (m_modified)
        Post();
    else
        Cancel();
}

void TDataSet::First()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckBrowseMode();
    const bool any = InternalFirst();
    setEofBof(!any, true);
    DataEvent(TDataChange::Scrolled, currentRow());
}

void TDataSet::Next()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckBrowseMode();
    // At eof, Next does nothing. A failed InternalNext sets eof without a Scrolled notice, and the
    // current row stays.
    if (m_eof)
        return;
    if (InternalNext()) {
        setEofBof(false, false);
        DataEvent(TDataChange::Scrolled, currentRow());
    } else {
        m_eof = true;
    }
}

void TDataSet::Prior()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckBrowseMode();
    if (m_bof)
        return;
    if (InternalPrior()) {
        setEofBof(false, false);
        DataEvent(TDataChange::Scrolled, currentRow());
    } else {
        m_bof = true;
    }
}

void TDataSet::Last()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckBrowseMode();
    const bool any = InternalLast();
    // Unlike First, Last on a non-empty dataset clears both flags.
    setEofBof(!any, !any);
    DataEvent(TDataChange::Scrolled, currentRow());
}

void TDataSet::MoveTo(int row)
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckBrowseMode();
    // A move that fails changes nothing and sends no notice.
    if (InternalMoveTo(row)) {
        setEofBof(false, false);
        DataEvent(TDataChange::Scrolled, currentRow());
    }
}

// These defaults fit a forward-only, read-only dataset: moving backwards or to a row raises, each
// change hook raises read-only, and only InternalCancel succeeds, doing nothing.
bool TDataSet::InternalPrior()
{
    unidirectionalError(this);
}

bool TDataSet::InternalLast()
{
    unidirectionalError(this);
}

bool TDataSet::InternalMoveTo(int)
{
    unidirectionalError(this);
}

void TDataSet::InternalInsert(bool)
{
    readOnlyError(this);
}

void TDataSet::InternalEdit()
{
    readOnlyError(this);
}

void TDataSet::InternalPost()
{
    readOnlyError(this);
}

void TDataSet::InternalCancel() { }

void TDataSet::InternalDelete()
{
    readOnlyError(this);
}

void TDataSet::Insert()
{
    insertRow(false);
}

void TDataSet::Append()
{
    insertRow(true);
}

void TDataSet::insertRow(bool append)
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckActive();
    // Read-only is checked before CheckBrowseMode, so a refused insert leaves a pending edit
    // untouched.
    if (!CanModify())
        readOnlyError(this);
    CheckBrowseMode();
    InternalInsert(append);
    m_modified = false;
    // An appended row stands at the end, so eof is set for Append and cleared for Insert.
    // Listeners get RowInserted, then StateChanged for dsInsert, then Scrolled.
    setEofBof(append, false);
    DataEvent(TDataChange::RowInserted, currentRow());
    SetState(TDataSetState::dsInsert);
    DataEvent(TDataChange::Scrolled, currentRow());
}

void TDataSet::Edit()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (!CanModify())
        readOnlyError(this);
    // A table with no rows has nothing to change: the first change starts a new row.
    if (RecordCount() == 0) {
        Insert();
        return;
    }
    InternalEdit();
    m_modified = false;
    SetState(TDataSetState::dsEdit);
}

void TDataSet::Post()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), this);
    // UpdateRecord runs before InternalPost; if InternalPost raises, the state stays edit or
    // insert.
    UpdateRecord();
    InternalPost();
    m_modified = false;
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataChange::RowChanged, currentRow());
}

void TDataSet::Cancel()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    // Taken before InternalCancel, so the notice names the row the insert occupied.
    const bool inserting = m_state == TDataSetState::dsInsert;
    const int row = currentRow();
    InternalCancel();
    m_modified = false;
    // Browse before anyone is told: a control that reads the rows on the notice must see the
    // stored rows, not an edit buffer that is already gone.
    m_state = TDataSetState::dsBrowse;
    // An abandoned insert is reported as the removal of its row, followed by the cursor's new
    // position; an abandoned edit only refreshes its row.
    if (inserting)
        DataEvent(TDataChange::RowRemoved, row);
    DataEvent(TDataChange::StateChanged);
    if (inserting) {
        setEofBof(currentRow() < 0, currentRow() < 0);
        DataEvent(TDataChange::Scrolled, currentRow());
    } else {
        DataEvent(TDataChange::RowChanged, row);
    }
}

void TDataSet::Delete()
{
    const std::lock_guard<std::recursive_mutex> guard(m_walkLock);
    CheckActive();
    // Deleting while inserting abandons the new row instead of deleting a stored one.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (RecordCount() == 0)
        DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"), this);
    if (!CanModify())
        readOnlyError(this);
    const int row = currentRow();
    InternalDelete();
    m_modified = false;
    // The state is set without SetState, so StateChanged is sent even when the state was already
    // browse. An edit in progress is not posted before the row goes.
    m_state = TDataSetState::dsBrowse;
    DataEvent(TDataChange::RowRemoved, row);
    DataEvent(TDataChange::StateChanged);
    setEofBof(currentRow() < 0, currentRow() < 0);
    DataEvent(TDataChange::Scrolled, currentRow());
}

void TDataSet::fieldChanged(TField *)
{
    // Marks the row as changed, so CheckBrowseMode posts it instead of cancelling.
    m_modified = true;
    DataEvent(TDataChange::RowChanged, currentRow());
}

// These per-row readers default to null, empty and zero; a dataset that holds rows can answer for
// any row, not just the current one.
bool TDataSet::rowIsNull(int, const TField *) const
{
    return true;
}

QString TDataSet::rowText(int, const TField *) const
{
    return QString();
}

double TDataSet::rowDouble(int, const TField *) const
{
    return 0.0;
}

// The per-row counterpart of TFloatField::DisplayText, for drawing rows other than the current
// one. Float fields use their display format, or PlainNumber when there is none; other fields show
// rowText.
QString TDataSet::rowDisplayText(int row, const TField *field) const
{
    if (rowIsNull(row, field))
        return QString();
    if (const auto *f = qobject_cast<const TFloatField *>(field)) {
        const double v = rowDouble(row, field);
        if (f->DisplayFormat().isEmpty())
            return PlainNumber(v);
        return FormatFloat(f->DisplayFormat(), v);
    }
    return rowText(row, field);
}

void TDataSet::fieldTextUtf8(const TField *field, std::string &out) const
{
    // Appends to `out` instead of replacing it.
    out += fieldText(field).toStdString();
}

// By default, writes raise the read-only error.
void TDataSet::setFieldNull(TField *)
{
    readOnlyError(this);
}

void TDataSet::setFieldText(TField *, const QString &)
{
    readOnlyError(this);
}

void TDataSet::setFieldDouble(TField *, double)
{
    readOnlyError(this);
}
