/*
 * Checks how file dialogs and modal dialogs are answered when no user is present: by their
 * defaults, or by a sink function that plays the user. Requests are kept in a dialog record, where
 * byDefault tells the two kinds of answer apart. Sink and record outlive a single call, so the
 * fixture clears the record before a test and removes the sink after it.
 */
#include "platform/ui/dialogs.h"
#include "qtapp.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { win::clearDialogRecord(); }
    // Some sinks capture locals of their test by reference, so a sink must not outlast the test
    // that set it.
    void TearDown() override { win::setDialogSink({}); }
};

// A dialog that refuses to close while its name is empty, as tool dialogs check their fields.
class NameDialog : public QDialog {
public:
    NameDialog()
    {
        setObjectName("NameDialog");
        setWindowTitle("Name");
        edit = new QLineEdit(this);
        // The sink finds the field by this name through findChild.
        edit->setObjectName("name");
    }
    // With an empty name nothing happens and the dialog stays visible, which is how a caller can
    // tell that it was refused.
    void accept() override
    {
        if (!edit->text().isEmpty())
            QDialog::accept();
    }
    QLineEdit* edit;
};

} // namespace

TEST_F(Dialogs, WithoutAnApplicationEveryDialogTakesItsDefault)
{
    EXPECT_TRUE(win::openFileName(nullptr, "Open", "/tmp", "All (*)").isEmpty());
    EXPECT_TRUE(win::openFileNames(nullptr, "Open many").isEmpty());
    EXPECT_TRUE(win::saveFileName(nullptr, "Save").isEmpty());
    EXPECT_TRUE(win::existingDirectory(nullptr, "Folder").isEmpty());
    EXPECT_TRUE(win::anyFileName(nullptr, "Any", "/tmp", "Excel (*.xlsx)").isEmpty());
    const auto record = win::dialogRecord();
    // Entries stand in call order: index 3 is existingDirectory and index 4 is anyFileName.
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[0].request.kind, win::DialogKind::OpenFile);
    EXPECT_EQ(record[0].request.filter, "All (*)");
    EXPECT_TRUE(record[3].byDefault);
    EXPECT_EQ(record[4].request.kind, win::DialogKind::AnyFile);
    EXPECT_EQ(record[4].request.filter, "Excel (*.xlsx)");
    EXPECT_TRUE(record[4].byDefault);
}

TEST_F(Dialogs, ASinkAnswersWithoutAnApplication)
{
    win::setDialogSink([](const win::DialogRequest& request) {
        win::DialogAnswer answer;
        answer.result = QDialog::Accepted;
        // The path is built from the request, so the expected "/data/chosen.txt" also proves that
        // the directory reached the sink.
        answer.paths << request.directory + "/chosen.txt";
        answer.selectedFilter = "Text (*.txt)";
        return answer;
    });
    QString filter;
    EXPECT_EQ(win::saveFileName(nullptr, "Save", "/data", "Text (*.txt)", &filter), "/data/chosen.txt");
    EXPECT_EQ(filter, "Text (*.txt)");
    ASSERT_EQ(win::dialogRecord().size(), 1u);
    EXPECT_FALSE(win::dialogRecord()[0].byDefault);
}

TEST_F(Dialogs, OffscreenModalDialogsAreRejectedAtOnceWithoutASink)
{
    auto app = uitest::makeApp<QApplication>();
    NameDialog dialog;
    EXPECT_EQ(win::execDialog(&dialog), QDialog::Rejected);
    ASSERT_EQ(win::dialogRecord().size(), 1u);
    EXPECT_TRUE(win::dialogRecord()[0].byDefault);
    EXPECT_EQ(win::dialogRecord()[0].request.objectName, "NameDialog");
}

TEST_F(Dialogs, TheSinkFillsAModalDialogAndPressesItsButtons)
{
    auto app = uitest::makeApp<QApplication>();
    bool refusedWhileEmpty = false;
    win::setDialogSink([&](const win::DialogRequest& request) {
        auto* dialog = request.dialog;
        // The first accept() meets an empty name and leaves the dialog open; the second, after the
        // text is set, closes it with Accepted.
        dialog->accept();
        refusedWhileEmpty = dialog->isVisible();
        dialog->findChild<QLineEdit*>("name")->setText("Pump 1");
        dialog->accept();
        // Rejected differs from the dialog's own result on purpose, so the test can see which of
        // the two execDialog returns.
        return win::DialogAnswer{QDialog::Rejected, {}, {}}; // the dialog's own result stands
    });
    NameDialog dialog;
    EXPECT_EQ(win::execDialog(&dialog), QDialog::Accepted);
    EXPECT_TRUE(refusedWhileEmpty);
    EXPECT_EQ(dialog.edit->text(), "Pump 1");
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Dialogs, ADialogTheSinkLeftOpenIsClosedWithTheSinksResult)
{
    auto app = uitest::makeApp<QApplication>();
    // This sink never touches the dialog. The name is still empty, so accept() would refuse; the
    // dialog must be closed with the sink's result without depending on that check.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{QDialog::Accepted, {}, {}}; });
    NameDialog dialog;
    EXPECT_EQ(win::execDialog(&dialog), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Dialogs, FileDialogsAskedFromAnotherThreadAreAnsweredOnTheGuiThread)
{
    auto app = uitest::makeApp<QApplication>();
    bool onGui = false;
    win::setDialogSink([&](const win::DialogRequest&) {
        // The application was created on the test's thread, so this holds only if the request was
        // carried over from the worker.
        onGui = QThread::currentThread() == qApp->thread();
        return win::DialogAnswer{QDialog::Accepted, {"/a", "/b"}, {}};
    });
    QStringList paths;
    uitest::onWorker([&] { paths = win::openFileNames(nullptr, "Open"); });
    EXPECT_EQ(paths, (QStringList{"/a", "/b"}));
    EXPECT_TRUE(onGui);
}
