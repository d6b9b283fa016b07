#pragma once
// The tables' tests: the in-memory data server with seeded records, the explorer's main window
// made per test, message boxes answered by script, and a private settings folder per test.
#include "core/lists/tests/kindsfixture.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class MainWindow;
class NodeModelDescribe;
class AbstractDescribeView;

namespace tablestest {

// The ping cases that need a network of their own run in a second run of the program under
// "unshare -n" (PingStatusTest.PrivateNetworkRun), with this variable set.
constexpr const char* kPrivateNetwork = "ULVO_PING_IN_PRIVATE_NETWORK";
// Brings the loopback interface of the program's network up; false when it cannot.
bool loopbackUp();

class TablesTest : public kindstest::KindsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The main window with its tree filled.
    void makeWindow();
    // Opens the table of the tree node at the path (names from the top) as a double click does;
    // the table once its model has filled, or null.
    AbstractDescribeView* openTable(const QStringList& path);
    // The settings file of this test (the default store's file).
    QString settingsFile() const;

    QPointer<MainWindow> window;
    QStringList boxes;
    QStringList titles;
    int answer = 6; // IDYES

private:
    NodeModelDescribe* select(const QStringList& path);
    std::unique_ptr<QTemporaryDir> m_settings;
    CGID_UserUlvo m_previousStation{};
};

} // namespace tablestest
