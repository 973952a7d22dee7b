#pragma once

#include "platform/db/db.h"
#include "platform/db/rowstore.h"

class TClientDataSet;

// Copies every row of its dataset into a client dataset's table.
class TDataSetProvider : public TComponent
{
    Q_OBJECT
public:
    explicit TDataSetProvider(TComponent *owner = nullptr, const QString &name = QString());

    TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet) { m_dataSet = dataSet; }

    // Takes an empty parameter list (which closes the dataset), opens the dataset, copies all
    // rows in order and closes it again, also when the copy fails.
    TRowStore GetRecords();

private:
    TDataSet *m_dataSet = nullptr;
};

// An editable in-memory table. Rows stand in the order they were delivered; there is no index.
class TClientDataSet : public TDataSet
{
    Q_OBJECT
public:
    explicit TClientDataSet(TComponent *owner = nullptr, const QString &name = QString());
    ~TClientDataSet() override;

    void setProviderName(const QString &name) { m_providerName = name; }

    // A table of its own, without a provider: the columns of the field objects, no rows.
    void CreateDataSet();

    int RecordCount() const override;
    int rowCount() const override { return m_store.size(); }
    int currentRow() const override { return m_current; }
    bool hasCurrentRecord() const override;
    bool rowIsNull(int row, const TField *field) const override;
    QString rowText(int row, const TField *field) const override;
    double rowDouble(int row, const TField *field) const override;

    bool fieldIsNull(const TField *field) const override;
    QString fieldText(const TField *field) const override;
    double fieldDouble(const TField *field) const override;
    void fieldTextUtf8(const TField *field, std::string &out) const override;
    void setFieldNull(TField *field) override;
    void setFieldText(TField *field, const QString &text) override;
    void setFieldDouble(TField *field, double value) override;

    size_t memoryUsage() const { return m_store.memoryUsage(); }
    size_t mappedMemory() const { return m_store.mappedBytes(); }

protected:
    std::vector<TFieldDef> InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    bool InternalLast() override;
    bool InternalMoveTo(int row) override;
    void InternalInsert(bool append) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    bool CanModify() const override { return true; }

private:
    bool editing() const;
    // Whether the row's values are read from the table rather than from the edit buffer.
    bool rowIsStored(int row, int column) const;

    QString m_providerName;
    bool m_createOwn = false;
    TRowStore m_store;
    std::atomic<int> m_current = -1; // read by the GUI thread while a report run moves it
    // While editing or inserting, the current row's values live here until Post.
    TRowStore::Record m_buffer;
    bool m_placeholder = false; // the row at m_current is a new row not stored yet
    bool m_appended = false;
};
