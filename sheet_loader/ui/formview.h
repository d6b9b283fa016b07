#pragma once
// FormView: the form of the current download set in the main window: its workbook file, the
// buttons that open the workbook or its folder, and the three operations of the set's workbook
// model (check, download, merge from another workbook) run as tasks on the global thread pool,
// with progress, elapsed time and abort.
//
// Idle or operating: operating from a start (the task is queued with the model marked busy, so a
// second start is refused) to the model's processFinished, which every task sends. The model's
// signals arrive queued, in the GUI thread. In batch mode no question is asked and neither the
// console nor the list is cleared.
#include <QElapsedTimer>
#include <QWidget>

class DownloadModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace sheetloader {

class FormView : public QWidget {
    Q_OBJECT
public:
    FormView(DownloadModel* model, QWidget* parent);

    // The checks before an operation; a refusal posts an error row.
    bool readyForOperation();
    bool isOperating() const { return m_operation; }
    DownloadModel* model() const { return m_model; }
    QLabel* currentOperationLabel() const { return m_labelCurrentOperation; }
    QLabel* timeMeterLabel() const { return m_labelTimeMeter; }
    QProgressBar* progressBar() const { return m_progressBar; }

    // "0.zzz" under one second, else "mm:ss" (total minutes).
    static QString formatElapsed(qint64 ms, bool withSeconds);

public slots:
    void setBatchMode(bool b);
    void clickButtonCheck();
    void clickButtonDownoad();
    void clickButtonAbort();
    void clickButtonMergeFromFile();

private slots:
    void updateUI();
    void logProgress(QString msg);
    void logConsole(QString msg, QColor color);
    void processStarted();
    void processDo(int current, int total, QString status);
    void processFinished();
    void messageWarningReceived(int count, int code, QString msg, QString fileName, int row, int col);
    void messageErrorReceived(int count, int code, QString msg, QString fileName, int row, int col);

private:
    enum class Task { Check, Download };
    void start(Task task);
    void postError(const QString& text);
    QString fileName() const;

    DownloadModel* m_model;
    bool m_operation = false;
    QElapsedTimer m_startTime;
    QWidget* m_widgetFile = nullptr;
    QLineEdit* m_lineEditFile = nullptr;
    QPushButton* m_buttonOpenFile = nullptr;
    QPushButton* m_buttonOpenFolder = nullptr;
    QLabel* m_labelCurrentOperation = nullptr;
    QLabel* m_labelTimeMeter = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

} // namespace sheetloader
