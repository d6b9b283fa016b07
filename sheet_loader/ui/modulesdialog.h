#pragma once
// ModulesDialog: every module of every complex of the project, each with a check mark (all set
// at the start), the complex ("PLC") and the module ("DB"); a filter narrows the list by module
// name, and the common check box above the marks sets or clears the marks of the listed modules.
// OK is enabled while at least one module of the whole list is marked. The list is read once.
// GUI thread only.
#include "core/model/describemodule.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QVector>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class SortFilterProxyModel;

namespace sheetloader {

class ModulesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The modules of the project's complexes, in list order; or the given ones (tests, tools).
    explicit ModulesModel(QObject* parent);
    ModulesModel(const QList<DescribeModule>& modules, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    Qt::CheckState checkState() const;
    bool isMarked(int row) const { return m_marks.value(row); }
    // Stores the mark and tells the views; false when it was already so.
    bool setMarked(int row, bool marked);
    const QList<DescribeModule>& modules() const { return m_modules; }

private:
    QString complexName(int row) const;

    QList<DescribeModule> m_modules;
    QVector<bool> m_marks;
};

class ModulesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ModulesDialog(QWidget* parent);
    // With the given modules in place of the project's.
    ModulesDialog(const QList<DescribeModule>& modules, QWidget* parent);

    QList<DescribeModule> checkedModules() const;
    ModulesModel* modulesModel() const { return m_model; }
    QTableView* tableView() const { return m_tableView; }
    QCheckBox* checkBoxCommon() const { return m_checkBoxCommon; }
    QLineEdit* editFilter() const { return m_editFilter; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }

public slots:
    void updateCheckCommon();
    void modelCheckChanged();
    void checkAllVisible(int state);
    void filterTextChanged(const QString& text);

private:
    void setupUi();

    ModulesModel* m_model;
    QSortFilterProxyModel* m_filterModel = nullptr;
    SortFilterProxyModel* m_sortModel = nullptr;
    QString m_styleSheet;
    QWidget* m_widgetSpace = nullptr;
    QCheckBox* m_checkBoxCommon = nullptr;
    QLineEdit* m_editFilter = nullptr;
    QTableView* m_tableView = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

} // namespace sheetloader
