#pragma once
// The list models of the selection dialogs: flat or shallow trees of two columns, the record's
// identifier (column 0, "Gid") and its name (column 1, "Name").
//
//   DialogDescribeListModel      the base: the name in column 1 (Display, Edit and role 259);
//                                derived models fill column 0: the identifier as text (Display),
//                                as an unsigned number (role 259), the kind's icon (Decoration)
//   ArchiveListModel             the archives
//   ComplexModuleInputListModel  kind 1 the complexes; 2 each complex with its modules; 3 and 4
//                                each module also with its analog (3) or discrete (4) inputs;
//                                only rows of the kind can be chosen (the others show greyed)
//   DeviceListModel              the devices a filter accepts (all without one); each row follows
//                                its device's state (NodeModelDescribeDevice)
//   StationListModel             the stations; this station's row in bold
//   UserGroupListModel           the user groups
//
// indexOfGid finds the row of an identifier below a parent: first the parent's rows, then row by
// row below each, fetching the lists it walks through (the parent's too); an invalid index when
// nothing matches. GUI thread only.
#include "widgets/describe/abstractdescribemodel.h"
#include "widgets/ulvowidgets_api.h"

#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#endif

class AbstractFilterDescibeList;
class DescribeArchive;
class DescribeDevice;
class DescribeStation;
class DescribeUserGroup;

class ULVOWIDGETS_API DialogDescribeListModel : public AbstractDescribeModel {
    Q_OBJECT
public:
    enum Columns { ColumnGid = 0, ColumnName = 1, ColumnCount = 2 };

    explicit DialogDescribeListModel(QObject* parent = nullptr);
    ~DialogDescribeListModel() override;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    // Column 0 of a record row: the identifier's text, number and the kind's icon by role; an
    // invalid value otherwise.
    QVariant gidData(const QModelIndex& index, int role, const QString& text, unsigned number) const;
};

// A list of one record kind (`Record`: DescribeArchive, DescribeDevice, DescribeStation,
// DescribeUserGroup, looked up by its `Gid`): the kind's whole list below the root, of the records
// `filter` accepts (all without one; the model holds a reference of it until it is destroyed);
// data() is the base's answer, then column 0 of a row of that kind; indexOfGid the row of the
// record of that kind with the identifier. Made for those four kinds only (in the .cpp).
template <class Record, class Gid>
class ULVOWIDGETS_API RecordKindListModel : public DialogDescribeListModel {
public:
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QModelIndex indexOfGid(const Gid& gid, const QModelIndex& parent = QModelIndex()) const;

protected:
    RecordKindListModel(QObject* parent, AbstractFilterDescibeList* filter);
    ~RecordKindListModel() override;
    void initializeRoot() override;

private:
    AbstractFilterDescibeList* m_filter;
};

class ULVOWIDGETS_API ArchiveListModel : public RecordKindListModel<DescribeArchive, GID_Archive> {
    Q_OBJECT
public:
    explicit ArchiveListModel(QObject* parent = nullptr);
    ~ArchiveListModel() override;
};

class ULVOWIDGETS_API ComplexModuleInputListModel : public DialogDescribeListModel {
    Q_OBJECT
public:
    // 1 complexes, 2 modules, 3 analog inputs, 4 discrete inputs (another kind lists the
    // complexes, none of which can be chosen).
    explicit ComplexModuleInputListModel(int kind, QObject* parent = nullptr);
    ~ComplexModuleInputListModel() override;

    int kind() const { return m_kind; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The row of an address by the kind: kind 1 the complex that holds it, kind 2 the module that
    // holds it, kinds 3 and 4 the input itself.
    QModelIndex indexOfGid(const GID_Input& gid, const QModelIndex& parent = QModelIndex()) const;
    // Whether a row of that record can be chosen in this kind.
    bool isChoosable(const Describe& describe) const;

protected:
    void initializeRoot() override;
    void initializeNodeComplex(NodeModelDescribe* node, const DescribeComplex& describe) override;
    void initializeNodeModule(NodeModelDescribe* node, const DescribeModule& describe) override;
    void initializeNodeInput(NodeModelDescribe* node, const DescribeInput& describe) override;

private:
    int m_kind;
};

class ULVOWIDGETS_API DeviceListModel : public RecordKindListModel<DescribeDevice, GID_Device> {
    Q_OBJECT
public:
    // Takes a reference of `filter` (null: every device) until it is destroyed.
    DeviceListModel(QObject* parent, AbstractFilterDescibeList* filter);
    ~DeviceListModel() override;
};

class ULVOWIDGETS_API StationListModel : public RecordKindListModel<DescribeStation, GID_Station> {
    Q_OBJECT
public:
    explicit StationListModel(QObject* parent = nullptr);
    ~StationListModel() override;

    // The kind's answer, and this station's row in bold.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

class ULVOWIDGETS_API UserGroupListModel : public RecordKindListModel<DescribeUserGroup, GID_UserGroup> {
    Q_OBJECT
public:
    explicit UserGroupListModel(QObject* parent = nullptr);
    ~UserGroupListModel() override;
};
