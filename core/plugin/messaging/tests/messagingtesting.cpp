#include "core/plugin/messaging/tests/messagingtesting.h"

#include "core/model/dataserverlink.h"
#include "core/plugin/messaging/messageservice_p.h"
#include "platform/win/cmdline.h"
#include "runtime/environment/projectenv.h"

#include <QElapsedTimer>

#include <cstring>
#include <mutex>

namespace messagingtest {

QCoreApplication& application()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    static int argc = 1;
    static char name[] = "core_messaging_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void startProgram(const char* commandLine)
{
    runtime::resetProjectEnvironment();
    win::setCommandLine(commandLine);
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

MessageServicePrivate* privateOf(MessageService& service)
{
    return service.findChild<MessageServicePrivate*>(QString(), Qt::FindDirectChildrenOnly);
}

// ---- Stations

Stations::Stations() { session_.emplace(false); }

Stations::~Stations()
{
    session_.reset();
    inmemory::store().reset();
}

void Stations::add(std::uint32_t gid, bool server, const char* options, const char* name)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfStation);
    auto* record = static_cast<CDescribeOfStation*>(image);
    record->gid = gid;
    record->type = server ? 1u : 0u;
    std::strncpy(record->name, name, sizeof record->name - 1);
    std::strncpy(record->options, options, sizeof record->options - 1);
    inmemory::store().add(CGID_List::GID_ListOfStation, *image);
    CDescribe::ReleaseDescribe(image);
}

// ---- Received

bool isLoopNotice(const SPMessage& m) { return m.routerEvent; }

Received::Received(MessageService& service)
{
    connect(
        &service, &MessageService::messageReceived, this,
        [this](SPMessagePtr m) {
            std::lock_guard lock(mutex_);
            ++all_;
            if (!isLoopNotice(*m)) {
                messages_.append(*m);
                threads_.append(QThread::currentThread());
            }
        },
        Qt::DirectConnection);
}

QList<SPMessage> Received::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

QList<QThread*> Received::threads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

int Received::all() const
{
    std::lock_guard lock(mutex_);
    return all_;
}

// ---- LogLines

namespace {

std::mutex g_logMutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const char* prefix = type == QtCriticalMsg ? "C " : type == QtWarningMsg ? "W " : type == QtInfoMsg ? "I " : "D ";
    std::lock_guard lock(g_logMutex);
    g_lines.append(QString::fromLatin1(prefix) + text);
}

} // namespace

LogLines::LogLines()
{
    {
        std::lock_guard lock(g_logMutex);
        g_lines.clear();
    }
    g_previous = qInstallMessageHandler(&collect);
}

LogLines::~LogLines() { qInstallMessageHandler(g_previous); }

QStringList LogLines::lines() const
{
    std::lock_guard lock(g_logMutex);
    return g_lines;
}

bool LogLines::contains(const QString& prefixAndWords) const
{
    for (const QString& line : lines())
        if (line.startsWith(prefixAndWords.left(2)) && line.contains(prefixAndWords.mid(2)))
            return true;
    return false;
}

} // namespace messagingtest
