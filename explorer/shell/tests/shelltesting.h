#pragma once
// The explorer shell's test programs: one QApplication made before the first test and deleted
// after the last (Qt's thread storage of the GUI thread must outlive it), message boxes and
// dialogs answered by the tests, and a private component folder for manifests and drivers.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>

#include <gtest/gtest.h>

namespace shelltest {

// A component folder of the test's own: pathApplication() answers it while the object lives.
class ComponentFolder {
public:
    ComponentFolder();
    ~ComponentFolder();
    QString path() const { return m_dir.path(); }
    // Writes a file into the folder.
    void write(const QString& name, const QByteArray& bytes) const;
    // Copies a built library (from ULVO_BIN_DIR or tests/plugins) into the folder under `as`.
    bool copyLibrary(const QString& file, const QString& as) const;

private:
    QTemporaryDir m_dir;
};

// Collects the critical and warning lines of Qt's message log while it lives (any thread).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QStringList criticals() const;
    QStringList warnings() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_criticals;
    QStringList m_warnings;
};

// The file of a library the build made: ULVO_BIN_DIR, then ULVO_PLUGIN_PATH.
QString builtLibrary(const QString& file);

} // namespace shelltest
