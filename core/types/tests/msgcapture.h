/*
 * Installs a process-wide Qt message handler for the life of one object and keeps the critical
 * texts for tests to search. Qt takes a plain function, so the handler reaches the object through
 * a static pointer. Use one object at a time, since a second takes that pointer over and clears it
 * when it ends.
 */
#pragma once
// Collects the critical lines of Qt's message log while it lives.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

class MessageCapture {
public:
    MessageCapture()
    {
        // Set before the handler is installed, so the first message already finds its object.
        current() = this;
        previous_ = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList critical() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return critical_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        critical_.clear();
    }
    bool anyContains(const QString& words) const
    {
        // critical() returns a copy made under the lock. Taking the lock here as well would
        // deadlock, as the mutex is not recursive.
        for (const QString& line : critical())
            if (line.contains(words))
                return true;
        return false;
    }

private:
    static MessageCapture*& current()
    {
        static MessageCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        MessageCapture* capture = current();
        if (capture && type == QtCriticalMsg) {
            std::lock_guard<std::mutex> lock(capture->mutex_);
            capture->critical_.append(message);
        }
    }

    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    QStringList critical_;
};
