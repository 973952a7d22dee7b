/*
 * Bridges a source dataset and an in-memory row store. TDataSetProvider::GetRecords runs its
 * dataset once and copies every row into a TRowStore, with text kinds as text columns and all
 * other kinds as float columns. TClientDataSet opens either from its own fields (CreateDataSet) or
 * from a provider that it finds by name among its owner's components. It keeps the current row as
 * an index into the store. While editing, reads and writes of the current row go through m_buffer,
 * a copy of that row, and Post writes the copy back. An inserted row enters the store at once as a
 * placeholder, which RecordCount ignores until Post and Cancel removes.
 */
#include "platform/db/dbclient.h"

#include "platform/db/amount.h"

#include <algorithm>

namespace {

// Keeps at most `chars` characters of UTF-8 text, cutting between characters.
void cutUtf8(std::string &text, int chars)
{
    // Counts only lead bytes, those not of the form 10xxxxxx, and cuts just before the lead byte
    // past the limit. For "héllo" with chars 2, h and the 0xC3 of é are counted, then the l at
    // byte 3 ends it as "hé".
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == chars) {
                text.resize(i);
                return;
            }
            ++seen;
        }
    }
}

// Only these three kinds are stored as text; every other kind becomes a float column.
bool isTextField(const TField *f)
{
    return f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar
        || f->DataType() == TFieldType::ftGuid;
}

} // namespace

// -------------------------------------------------------------------------------------- provider

TDataSetProvider::TDataSetProvider(TComponent *owner, const QString &name)
    : TComponent(owner, name)
{
}

// Opens the dataset afresh, builds one column per field, walks the rows until Eof and returns the
// filled store.
TRowStore TDataSetProvider::GetRecords()
{
    if (!m_dataSet)
        DatabaseError(QStringLiteral("Missing DataSet property"), this);
    TDataSet *ds = m_dataSet;
    // Handing the dataset its (empty) parameter list closes it; the copy runs it afresh.
    ds->Close();
    ds->Open();
    try {
        const std::vector<TField *> &fields = ds->Fields();
        std::vector<TFieldDef> defs;
        // A flag per column, worked out once, so the row loop does not test field types again.
        std::vector<char> text;
        defs.reserve(fields.size());
        for (const TField *f : fields) {
            const bool isText = isTextField(f);
            text.push_back(isText);
            // Only text columns carry a width; number columns get size 0.
            defs.push_back(
                {f->FieldName(), isText ? TFieldType::ftString : TFieldType::ftFloat, isText ? f->Size() : 0});
        }
        TRowStore store;
        store.setColumns(defs);
        // The appender adds values to the row being built; finishRow stores that row and starts
        // the next one.
        TRowStore::Appender row(store);
        while (!ds->Eof()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const TField *f = fields[i];
                if (ds->fieldIsNull(f)) {
                    row.setNull(int(i));
                } else if (text[i]) {
                    // The text goes straight into the appender's buffer as UTF-8 and is then cut
                    // to the field's Size in characters, not bytes.
                    std::string &buffer = row.textBuffer(int(i));
                    ds->fieldTextUtf8(f, buffer);
                    cutUtf8(buffer, f->Size());
                } else {
                    row.setNumber(int(i), ds->fieldDouble(f));
                }
            }
            row.finishRow();
            ds->Next();
        }
        ds->Close();
        return store;
    } catch (...) {
        ds->Close();
        throw;
    }
}

// -------------------------------------------------------------------------------- client dataset

TClientDataSet::TClientDataSet(TComponent *owner, const QString &name)
    : TDataSet(owner, name)
{
}

TClientDataSet::~TClientDataSet()
{
    // Closing here, while the object is still a client dataset, tells the links it is gone.
    Close();
}

// m_createOwn tells InternalOpen to build the columns from the dataset's own fields. It is reset
// on failure too, so a later Open goes to the provider.
void TClientDataSet::CreateDataSet()
{
    Close();
    m_createOwn = true;
    try {
        Open();
    } catch (...) {
        m_createOwn = false;
        throw;
    }
    m_createOwn = false;
}

std::vector<TFieldDef> TClientDataSet::InternalOpen()
{
    if (m_createOwn) {
        std::vector<TFieldDef> defs;
        for (const TField *f : Fields()) {
            const bool text = isTextField(f);
            defs.push_back({f->FieldName(), text ? TFieldType::ftString : TFieldType::ftFloat, text ? f->Size() : 0});
        }
        m_store = TRowStore();
        m_store.setColumns(defs);
    } else {
        // The provider is looked up by name among the owner's components; with no owner there is
        // none, and opening fails.
        auto *provider = Owner() ? qobject_cast<TDataSetProvider *>(Owner()->FindComponent(m_providerName)) : nullptr;
        if (m_providerName.isEmpty() || !provider)
            DatabaseError(QStringLiteral("Missing data provider or data packet"), this);
        m_store = provider->GetRecords();
    }
    // There is no current row until the base class navigates.
    m_current = -1;
    m_placeholder = false;
    return m_store.columns();
}

void TClientDataSet::InternalClose()
{
    m_store = TRowStore();
    m_current = -1;
    m_placeholder = false;
    m_buffer = TRowStore::Record();
}

int TClientDataSet::RecordCount() const
{
    if (!Active())
        return 0;
    // A placeholder from an unposted insert sits in the store but is not counted.
    return m_store.size() - (m_placeholder ? 1 : 0);
}

bool TClientDataSet::hasCurrentRecord() const
{
    return Active() && m_current >= 0;
}

bool TClientDataSet::editing() const
{
    return State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert;
}

bool TClientDataSet::InternalFirst()
{
    // An empty store leaves m_current at -1, which hasCurrentRecord reads as no row.
    m_current = m_store.size() > 0 ? 0 : -1;
    return m_current >= 0;
}

bool TClientDataSet::InternalNext()
{
    if (m_current + 1 >= m_store.size())
        return false;
    ++m_current;
    return true;
}

bool TClientDataSet::InternalPrior()
{
    if (m_current <= 0)
        return false;
    --m_current;
    return true;
}

bool TClientDataSet::InternalLast()
{
    m_current = m_store.size() - 1;
    return m_current >= 0;
}

bool TClientDataSet::InternalMoveTo(int row)
{
    if (row < 0 || row >= m_store.size())
        return false;
    m_current = row;
    return true;
}

void TClientDataSet::InternalInsert(bool append)
{
    // The new row takes the current row's place. With 3 rows and current 1, it goes in at 1 and
    // the old rows 1 and 2 become 2 and 3. When appending or with no current row, at is 3.
    m_appended = append || m_current < 0;
    const int at = append || m_current < 0 ? m_store.size() : m_current.load();
    m_buffer = m_store.emptyRecord();
    m_store.insert(at, m_buffer);
    m_placeholder = true;
    m_current = at;
}

void TClientDataSet::InternalEdit()
{
    // Edits change only this copy; the stored row stays as it was until InternalPost.
    m_buffer = m_store.record(m_current);
}

void TClientDataSet::InternalPost()
{
    // Writing the buffer over the row and clearing m_placeholder makes an inserted row count as
    // stored.
    m_store.replace(m_current, m_buffer);
    m_placeholder = false;
    m_buffer = TRowStore::Record();
}

void TClientDataSet::InternalCancel()
{
    // Only an insert leaves something in the store to undo; cancelling an edit just drops the
    // buffer. After an insert at 1 of 3 rows, removing index 1 brings the old current row back to
    // index 1. After an append, current moves to the new last row, or to -1 when the store is
    // empty.
    if (m_placeholder) {
        m_store.remove(m_current);
        m_placeholder = false;
        // The row that was current before the insert moved back into the new row's place.
        if (m_appended || m_current >= m_store.size())
            m_current = m_store.size() - 1;
    }
    m_buffer = TRowStore::Record();
}

void TClientDataSet::InternalDelete()
{
    // The same index now holds the following row. Deleting the last row moves to the new last one,
    // and deleting the only row leaves -1.
    m_store.remove(m_current);
    if (m_current >= m_store.size())
        m_current = m_store.size() - 1;
    m_buffer = TRowStore::Record();
}

bool TClientDataSet::rowIsStored(int row, int column) const
{
    // The current row under edit is read from m_buffer, not from the store.
    return column >= 0 && row >= 0 && row < m_store.size() && !(row == m_current && editing());
}

bool TClientDataSet::rowIsNull(int row, const TField *field) const
{
    const int col = field->FieldNo();
    if (col < 0 || row < 0 || row >= m_store.size())
        return true;
    if (row == m_current && editing()) {
        return m_store.isText(col) ? !m_buffer.texts[size_t(col)].has_value()
                                   : !m_buffer.numbers[size_t(col)].has_value();
    }
    return m_store.isNull(row, col);
}

// The null mark and the value are read in one visit to the row: a read from a packed block
// takes the table's lock, and a report reads every field of every row.
QString TClientDataSet::rowText(int row, const TField *field) const
{
    const int col = field->FieldNo();
    // A stored text column is read in one visit; other cases fall through to the buffer or to
    // number formatting.
    if (rowIsStored(row, col) && m_store.isText(col)) {
        return m_store.read(row, [col](const TRowStore::RowView &r) {
            if (r.isNull(col))
                return QString();
            const std::string_view t = r.text(col);
            return QString::fromUtf8(t.data(), qsizetype(t.size()));
        });
    }
    if (rowIsNull(row, field))
        return QString();
    // A number column asked for text gives its PlainNumber form.
    if (!m_store.isText(col))
        return PlainNumber(rowDouble(row, field));
    return QString::fromStdString(*m_buffer.texts[size_t(col)]);
}

double TClientDataSet::rowDouble(int row, const TField *field) const
{
    const int col = field->FieldNo();
    if (rowIsStored(row, col) && !m_store.isText(col))
        return m_store.read(row, [col](const TRowStore::RowView &r) { return r.isNull(col) ? 0.0 : r.number(col); });
    // A text column read as a number gives 0.0.
    if (rowIsNull(row, field) || m_store.isText(col))
        return 0.0;
    return *m_buffer.numbers[size_t(col)];
}

bool TClientDataSet::fieldIsNull(const TField *field) const
{
    return rowIsNull(m_current, field);
}

QString TClientDataSet::fieldText(const TField *field) const
{
    return rowText(m_current, field);
}

double TClientDataSet::fieldDouble(const TField *field) const
{
    return rowDouble(m_current, field);
}

void TClientDataSet::fieldTextUtf8(const TField *field, std::string &out) const
{
    const int col = field->FieldNo();
    // A null value or a number column appends nothing; text is appended without passing through
    // QString.
    if (rowIsNull(m_current, field) || !m_store.isText(col))
        return;
    if (editing())
        out += *m_buffer.texts[size_t(col)];
    else
        m_store.read(m_current, [&](const TRowStore::RowView &r) { out += r.text(col); });
}

void TClientDataSet::setFieldNull(TField *field)
{
    const size_t col = size_t(field->FieldNo());
    // Both slots are cleared, so the column reads as null whatever its kind.
    m_buffer.texts[col].reset();
    m_buffer.numbers[col].reset();
    fieldChanged(field);
}

void TClientDataSet::setFieldText(TField *field, const QString &text)
{
    const size_t col = size_t(field->FieldNo());
    // Writes land in m_buffer only; fieldChanged reports the change to the base class.
    if (m_store.isText(int(col)))
        m_buffer.texts[col] = text.toStdString();
    fieldChanged(field);
}

void TClientDataSet::setFieldDouble(TField *field, double value)
{
    const size_t col = size_t(field->FieldNo());
    // A number written to a text column is kept as its PlainNumber text.
    if (m_store.isText(int(col)))
        m_buffer.texts[col] = PlainNumber(value).toStdString();
    else
        m_buffer.numbers[col] = value;
    fieldChanged(field);
}
