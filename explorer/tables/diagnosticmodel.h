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
// fields (FieldsOf their handle) and the clipboard calls of their kind.
#include "explorer/tables/basedescribemodel.h"

#include "explorer/shell/configiodriver.h"

#include <memory>

class LiveValues;

class DiagnosticDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column { ColumnDiagParameter = ColumnFirstOwn, ColumnDiagStatus, ColumnOptions, ColumnCount };

    // The record's fields that the two kinds share, read and written through the kind's handle.
    struct Fields {
        virtual ~Fields() = default;
        virtual GID_Input gid(const Describe& record) const = 0;
        virtual GID_Par diagParameter(const Describe& record) const = 0;
        virtual QString options(const Describe& record) const = 0;
        virtual void setName(const Describe& record, const QString& name) const = 0;
        virtual void setDiagParameter(const Describe& record, const GID_Par& gid) const = 0;
        virtual void setOptions(const Describe& record, const QString& options) const = 0;
    };
    template <class Handle>
    struct FieldsOf final : Fields {
        GID_Input gid(const Describe& record) const override { return Handle(record).gid(); }
        GID_Par diagParameter(const Describe& record) const override { return Handle(record).gidDiagParameter(); }
        QString options(const Describe& record) const override { return Handle(record).options(); }
        void setName(const Describe& record, const QString& name) const override { Handle(record).setName(name); }
        void setDiagParameter(const Describe& record, const GID_Par& gid) const override
        {
            Handle(record).setGidDiagParameter(gid);
        }
        void setOptions(const Describe& record, const QString& options) const override
        {
            Handle(record).setOptions(options);
        }
    };

    // `config` is the configuration of the records' I/O driver (the owner's).
    DiagnosticDescribeModel(std::unique_ptr<const Fields> fields, std::unique_ptr<ConfigIoDriver> config,
                            QObject* parent = nullptr);
    ~DiagnosticDescribeModel() override;
    const ConfigIoDriver& config() const { return *m_config; }

    int liveSourceCount() const;

protected:
    QVariant recordData(NodeModelDescribe& node, int column, int role) const override;
    bool writeRecord(const Describe& record, int column, const QVariant& value) override;
    QVariant replaceValue(const Describe& source, int column) const override;

private:
    QVariant statusCell(NodeModelDescribe& node, int role) const;

    std::unique_ptr<const Fields> m_fields;
    std::unique_ptr<ConfigIoDriver> m_config;
    LiveValues* m_live;
};

class ComplexDescribeModel : public DiagnosticDescribeModel {
    Q_OBJECT
public:
    ComplexDescribeModel(const DescribeDevice& device, QObject* parent = nullptr);
    ~ComplexDescribeModel() override;
    const DescribeDevice& device() const { return m_device; }

protected:
    void initializeRoot() override;

private:
    DescribeDevice m_device;
};

class ModuleDescribeModel : public DiagnosticDescribeModel {
    Q_OBJECT
public:
    ModuleDescribeModel(const DescribeComplex& complex, QObject* parent = nullptr);
    ~ModuleDescribeModel() override;
    const DescribeComplex& complex() const { return m_complex; }

protected:
    void initializeRoot() override;

private:
    DescribeComplex m_complex;
};
