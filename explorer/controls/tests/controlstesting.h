#pragma once
// The controls' tests: one QApplication for the process (offscreen), a project of the real data
// server per test (core/model/tests/handlesfixture.h: a store in the test's private folder),
// message boxes and dialogs answered by the test, and a table view whose delegate edits a cell
// with any of the controls, as the object tables do.
#include "core/model/tests/handlesfixture.h"
#include "core/model/describeparameter.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

namespace controlstest {

QApplication& application();
// Serves events until `done` holds or the limit passes.
bool waitFor(const std::function<bool()>& done, int limitMs = 30000);
// Serves the events already posted (deferred deletes included).
void serve();

// Text written as UTF-8 in the test source.
inline QString u(const char* utf8) { return QString::fromUtf8(utf8); }
QByteArray cp1251(const char* utf8);

// Every line of Qt's message log while it lives ("critical: text", "warning: text", ...).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QStringList lines() const;
    bool has(const QString& level, const QString& words) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
    QtMessageHandler m_previous;
};

class ControlsTest : public handlestest::HandlesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A parameter record of the type (56 analog, 57 discrete, 54 outflow, 71 string).
    static DescribeParameter addParameter(std::uint16_t number, std::uint32_t type, const char* name);
    // A discrete parameter with these captions (states Unknown).
    static DescribeParameter addDiscrete(std::uint16_t number, const char* name, const QStringList& captions);

    // Boxes answered with `answer` (IDYES, IDNO, IDOK ...); their texts are kept.
    void answerBoxes(int answer);
    QStringList boxTexts() const { return m_boxTexts; }
    // Runs `action` inside each box before it is answered (it may delete the box's owner).
    void onBox(std::function<void()> action) { m_boxAction = std::move(action); }
    // Modal dialogs answered by `answer` (it may fill the dialog; returns the result).
    void answerDialogs(std::function<int(QDialog*)> answer);
    // File and folder dialogs answered with `path` (empty: cancel).
    void answerPaths(const QString& path);
    int dialogsRun() const { return m_dialogs; }
    QStringList dialogClasses() const { return m_dialogClasses; }

private:
    QStringList m_boxTexts;
    int m_boxAnswer = 1;
    std::function<void()> m_boxAction;
    std::function<int(QDialog*)> m_dialogAnswer;
    QString m_path;
    int m_dialogs = 0;
    QStringList m_dialogClasses;
};

// A table view with one editable cell per row whose delegate opens the editor `make` builds and
// moves the value through the editor's user property; commits are counted per row.
class CellHost : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    CellHost(Factory make, const QVariant& value, int rows = 2);
    ~CellHost() override;

    QTableView& view() { return *m_view; }
    QStandardItemModel& model() { return m_model; }
    // Opens the editor of row `row` and answers it (null when none opened).
    QWidget* edit(int row = 0);
    QWidget* editor() const;
    int commits() const { return m_commits; }
    int closes() const { return m_closes; }

private:
    QStandardItemModel m_model;
    std::unique_ptr<QTableView> m_view;
    int m_commits = 0;
    int m_closes = 0;
};

} // namespace controlstest
