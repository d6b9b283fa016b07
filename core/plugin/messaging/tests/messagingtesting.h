#pragma once
// Helpers of the message service's tests: the application object, an event loop that runs until
// a condition holds, the station records of the in-memory data server, and a collector of the
// messages a service emits and of the lines of Qt's message log.
#include "core/plugin/messaging/messageservice.h"
#include "core/model/tests/inmemorysession.h"
#include "tests/support/dataserverdouble.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class MessageServicePrivate;

namespace messagingtest {

using namespace std::chrono_literals;

QCoreApplication& application();

// This process as a program started with `commandLine`: the project environment forgets what an
// earlier case read (its instance name, project and servers), so the getters read it again.
void startProgram(const char* commandLine);

// Runs the event loop of this thread until `done` answers true; false when the time ran out.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

// The private part of a service (its child object).
MessageServicePrivate* privateOf(MessageService& service);

// The station records of a test: the in-memory data server is set up while it lives.
class Stations {
public:
    Stations();
    ~Stations();
    Stations(const Stations&) = delete;
    Stations& operator=(const Stations&) = delete;

    // A station record (texts are Windows-1251); server: the record's server flag.
    void add(std::uint32_t gid, bool server, const char* options, const char* name = "station");

private:
    std::optional<inmemory::ModelSession> session_;
};

// The messages a service emitted, with the thread each came on.
class Received : public QObject {
public:
    explicit Received(MessageService& service);
    // Without the router's own notices.
    QList<SPMessage> messages() const;
    QList<QThread*> threads() const;
    // Every message, notices included.
    int all() const;

private:
    mutable std::mutex mutex_;
    QList<SPMessage> messages_;
    QList<QThread*> threads_;
    int all_ = 0;
};

bool isLoopNotice(const SPMessage& m);

// The lines of Qt's message log while it lives: "C " critical, "W " warning, "I " info.
class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    QStringList lines() const;
    bool contains(const QString& prefixAndWords) const;
};

} // namespace messagingtest
