#pragma once
// The dialog through which every Qt tool exports a table view: which columns, in which order
// (dragged in the list), the file, and what to do once it is written. The file's suffix picks
// the writer (tabledocuments.h): ".xlsx" (also for a path without suffix), ".xls", ".csv", ".txt";
// another suffix gets a warning box and no file. The whole export runs inside accept().
//
// Settings (the application's QSettings): "Settings/TableExportFileDialog/PathExportFile" (the
// last folder), ".../UncheckedColumns_<name>" (header texts of the columns left out, per name:
// the caller's name up to its first "_"), ".../ActionAfterExport" (0 nothing, 1 open the folder,
// 2 open the file with the desktop's program for it;
// a file with execute permission is never run, its folder is opened instead). GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableView;
class QToolButton;

class Ui_TableExportFileDialog {
public:
    QLabel* labelColumns;
    QListWidget* listColumns;
    QLabel* labelFile;
    QLineEdit* editFile;
    QToolButton* buttonSelectFile;
    QLabel* label;
    QComboBox* comboBoxActionAfterExport;
    QDialogButtonBox* buttonBox;
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class ULVOWIDGETS_API TableExportFileDialog : public QDialog {
    Q_OBJECT
public:
    // `view` (not null) is also the parent; `name` (not empty) the proposed file name.
    TableExportFileDialog(const QString& name, QTableView* view);
    ~TableExportFileDialog() override;

    QList<int> exportedColumns() const;
    QString exportedFilePath() const;
    const Ui_TableExportFileDialog& form() const { return m_ui; }

    // The folder the file button starts in when none is stored: the user's documents.
    static QString defaultFolder();

public slots:
    void accept() override;

signals:
    // The export finished with a file written (the path); the action after export follows.
    void exported(const QString& path);

private:
    void buttonSelectFileClicked();
    void storeSetting();
    void updateUI();
    void actionAfterExport(const QString& path);

    Ui_TableExportFileDialog m_ui;
    QTableView* m_view;
    QString m_settingsName;
};
