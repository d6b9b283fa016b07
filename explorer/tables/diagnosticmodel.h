#pragma once
// The complex and module tables' models: the frame's columns and the record's diagnostic
// parameter, its live diagnostic status and its option string (compared as option sets, written
// in normal form). The live status of a row is read from a value source on its diagnostic
// parameter, or on the record's own address when it has none, opened when the cell is first
// read (LiveValues: entries follow their rows, the newest event is always shown). Copy, paste and
// replace through the record clipboard into the owner's list. GUI thread only.
//
// DiagnosticDescribeModel holds what the two kinds share; ComplexDescribeModel (the complexes
// of one I/O driver) and ModuleDescribeModel (the modules of one complex) give the record's
// fields and the clipboard calls of their kind.
#include "explorer/tables/basedescribemodel.h"

#include "explorer/shell/configiodriver.h"

#include <memory>

class LiveValues;

class DiagnosticDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnDiagParameter = ColumnFirstOwn, ColumnDiagStatus, ColumnOptions, ColumnCount };

    explicit DiagnosticDescribeModel(QObject* parent = nullptr);
    ~DiagnosticDescribeModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool replaceFromClipboard(const QModelIndexList& indexes) override;

    int liveSourceCount() const;

protected:
    // The record's fields by kind.
    virtual GID_Input gidOf(const Describe& record) const = 0;
    virtual GID_Par diagParameterOf(const Describe& record) const = 0;
    virtual QString optionsOf(const Describe& record) const = 0;
    virtual void setName(Describe& record, const QString& name) const = 0;
    virtual void setDiagParameter(Describe& record, const GID_Par& gid) const = 0;
    virtual void setOptions(Describe& record, const QString& options) const = 0;
    // The one record on the clipboard to replace from (null when the clipboard holds none).
    virtual Describe clipboardSource() const = 0;

private:
    QVariant statusCell(NodeModelDescribe* node, int role) const;

    LiveValues* m_live;
};

class ComplexDescribeModel : public DiagnosticDescribeModel {
    Q_OBJECT
public:
    ComplexDescribeModel(const DescribeDevice& device, QObject* parent = nullptr);
    ~ComplexDescribeModel() override;
    const DescribeDevice& device() const { return m_device; }
    const ConfigIoDriver& config() const { return *m_config; }

protected:
    void initializeRoot() override;
    GID_Input gidOf(const Describe& record) const override;
    GID_Par diagParameterOf(const Describe& record) const override;
    QString optionsOf(const Describe& record) const override;
    void setName(Describe& record, const QString& name) const override;
    void setDiagParameter(Describe& record, const GID_Par& gid) const override;
    void setOptions(Describe& record, const QString& options) const override;
    Describe clipboardSource() const override;

private:
    DescribeDevice m_device;
    std::unique_ptr<ConfigIoDriver> m_config;
    mutable QList<DescribeComplexDummy> m_source;
};

class ModuleDescribeModel : public DiagnosticDescribeModel {
    Q_OBJECT
public:
    ModuleDescribeModel(const DescribeComplex& complex, QObject* parent = nullptr);
    ~ModuleDescribeModel() override;
    const DescribeComplex& complex() const { return m_complex; }
    const ConfigIoDriver& config() const { return *m_config; }

protected:
    void initializeRoot() override;
    GID_Input gidOf(const Describe& record) const override;
    GID_Par diagParameterOf(const Describe& record) const override;
    QString optionsOf(const Describe& record) const override;
    void setName(Describe& record, const QString& name) const override;
    void setDiagParameter(Describe& record, const GID_Par& gid) const override;
    void setOptions(Describe& record, const QString& options) const override;
    Describe clipboardSource() const override;

private:
    DescribeComplex m_complex;
    std::unique_ptr<ConfigIoDriver> m_config;
    mutable QList<DescribeModuleDummy> m_source;
};
