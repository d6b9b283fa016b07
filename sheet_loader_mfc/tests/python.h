#pragma once
// Runs Debian's python3 on a script given as text (openpyxl, olefile and struct read what the
// loader wrote) and answers its standard output; the test fails with its error output when it
// does not end well within two minutes.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace sheetloadertest {

inline QByteArray runPython(const char* script, const QStringList& args = {})
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    if (!python.waitForFinished(120000)) {
        python.kill();
        python.waitForFinished(10000);
        ADD_FAILURE() << "python3 did not end: " << python.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray err = python.readAllStandardError();
    EXPECT_EQ(python.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(python.exitCode(), 0) << err.toStdString();
    return python.readAllStandardOutput();
}

} // namespace sheetloadertest
