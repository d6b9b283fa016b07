#include "explorer/shell/tests/shelltesting.h"

#include "explorer/shell/shellutils.h"

#include "platform/win/library.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <memory>

namespace shelltest {

ComponentFolder::ComponentFolder() { explorer::setApplicationPathForTests(m_dir.path()); }

ComponentFolder::~ComponentFolder() { explorer::setApplicationPathForTests(QString()); }

void ComponentFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile file(m_dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

namespace {
LogCapture*& currentCapture()
{
    static LogCapture* capture = nullptr;
    return capture;
}
} // namespace

LogCapture::LogCapture()
{
    currentCapture() = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    currentCapture() = nullptr;
}

QStringList LogCapture::criticals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_criticals;
}

QStringList LogCapture::warnings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_warnings;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    LogCapture* capture = currentCapture();
    if (!capture)
        return;
    std::lock_guard<std::mutex> lock(capture->m_mutex);
    if (type == QtCriticalMsg)
        capture->m_criticals.append(message);
    else if (type == QtWarningMsg)
        capture->m_warnings.append(message);
}

QString builtLibrary(const QString& file)
{
    // The environment ctest gives, else the build's own folders: the output folder (where
    // Platform.so is) and the test plug-ins beside the test programs.
    const QStringList folders = {qEnvironmentVariable("ULVO_BIN_DIR"), qEnvironmentVariable("ULVO_PLUGIN_PATH"),
                                 QString::fromStdString(win::platformFolder()),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/plugins")};
    for (const QString& folder : folders)
        if (!folder.isEmpty() && QFile::exists(folder + QLatin1Char('/') + file))
            return folder + QLatin1Char('/') + file;
    return QString();
}

bool ComponentFolder::copyLibrary(const QString& file, const QString& as) const
{
    const QString from = builtLibrary(file);
    return !from.isEmpty() && QFile::copy(from, m_dir.filePath(as));
}

} // namespace shelltest
