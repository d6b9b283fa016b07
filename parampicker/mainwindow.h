#pragma once
// MainWindow: the picker's modal selection dialog. The user narrows the project's parameters by a
// folder or a registrator (the two trees, trees.h) and by a text pattern (applied with Find or
// Return), and selects rows of the parameter table (parametersview.h); OK is enabled only with a
// selection, a double click on a row accepts.
//
// The parameter list is opened 300 ms after the last change of page, folder, registrator or type
// filter (a user-interface pause, not time-scaled), through the chain: folder or registrator
// filter, the type filter, the caller's filter.
//
// Start order, on which restoring the remembered folder and registrator rests: constructing the
// form constructs the trees, whose models queue their initialisation; the constructor then queues
// loadSettings; so the trees initialise, loadSettings hands them what to select, and then each
// tree's queued selection step runs.
//
// Settings (the project's registry key, group "ManagerParameter"): geometry, splitterState,
// currentTabIndex, currentGidFolder and currentGidRegistrator (4294967295 for a top item),
// filterPattern, fullNameParameter; written on every close, Cancel included.
//
// Flags without a type bit: the core's type filter then lets nothing pass; the table stays empty
// (a warning is logged) and the call can only end with an empty result.
//
// GUI thread only.
#include "core/lists/filtersmartptr.h"

#include <QDialog>
#include <QList>

class AbstractFilterDescibeList;
class DescribeParameter;
class FoldersView;
class ParametersView;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class RegistratorsView;

class MainWindow : public QDialog {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The type bits (flags & 15) and the caller's filter (chained behind the type filter, which
    // holds a reference); bit 15 single selection, else extended.
    void setFilterParameterList(uint flags, AbstractFilterDescibeList* filter);
    QList<DescribeParameter> selectedParameterList() const;

    ParametersView* parametersView() const { return m_viewParameters; }

public slots:
    void done(int result) override;

private:
    void setupUi();
    void applyDescribeFilterParameterList();
    void applyPatternFilterParameterList();
    void updateStateParameterList();
    void updateCompleterEditPattern();
    void exportToFile();
    void loadSettings();
    void saveSettings();

    FilterDescibeListPtr m_typeFilter;
    bool m_singleSelection = false;
    QTimer* m_listTimer;

    QSplitter* m_splitter;
    QTabWidget* m_tabWidget;
    QWidget* m_tabFolders;
    QWidget* m_tabRegistrators;
    FoldersView* m_viewFolders;
    RegistratorsView* m_viewRegistrators;
    QLineEdit* m_editFilterPattern;
    QToolButton* m_buttonFilterApply;
    ParametersView* m_viewParameters;
    QCheckBox* m_checkBoxFullName;
    QLabel* m_labelSelectedParameter;
    QLabel* m_labelTotalParameter;
    QToolButton* m_buttonExportToFile;
    QDialogButtonBox* m_buttonBox;
};
