#pragma once
// What the model-space fuzz targets share around the reader under test: a silent, unattended
// run (no Qt messages, every message box answered "no"), the one application object, and the
// listing of all a folder holds.
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace fuzzapp {

// No output and no question waits for a person; true, to be kept in a static.
inline bool silenceAll()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    win::setUnattended(true);
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDNO; });
    return true;
}

// Made on the first call and kept for the whole run.
inline QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// Every file and folder below root, hidden and system ones too.
inline QStringList everything(const QString& root)
{
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    return all;
}

} // namespace fuzzapp
