#pragma once
// The hardware simulator's model: it stops the project's I/O driver devices, marks the enabled
// complexes, modules and inputs working, and feeds every input it marked with generated values
// every 500 ms; restore() undoes exactly what it did. The window (mainwindow.h) only shows it, so
// the simulation runs the same without a display.
//
// Before it changes anything it saves what it is about to change (the devices it disables, the
// records it marks) as an undo journal, written to a temporary file and renamed; restore() removes
// it. A run that was killed leaves its journal behind, and the next start() restores from it
// first.
//
// Threads: the GUI thread (the thread that made it); its waits process that thread's events.
#include "core/plugin/values/abstractvaluesource.h"
#include "core/types/gid.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>

namespace signalmock {

// The generator of one simulated input (private to the simulator).
class EventSourceDebug : public AbstractValueSource {
    Q_OBJECT
public:
    explicit EventSourceDebug(QObject* parent = nullptr);
    EventSourceDebug(QObject* parent, const GID_Input& input, const QFlags<Post>& posts);
    ~EventSourceDebug() override;

    bool openInput(const GID_Input& input, const QFlags<Post>& posts);
    // Fires the next value of the input's sequence.
    void fireNext();

    const GID_Input& input() const { return m_input; }
    const QVariant& minimum() const { return m_minimum; }
    const QVariant& maximum() const { return m_maximum; }
    // The text of the last value fired (for the window).
    const QString& lastText() const { return m_lastText; }

protected:
    bool createChannel() override;

private:
    GID_Input m_input;
    QVariant m_minimum;
    QVariant m_maximum;
    QVariant m_value;
    int m_stepCount = 0;
    QString m_lastText;
};

class Simulation : public QObject {
    Q_OBJECT
public:
    // The journal's file; the default is in the common application-data folder.
    explicit Simulation(QString journalPath = defaultJournalPath(), QObject* parent = nullptr);
    // Stops generating; restores nothing (restore() does).
    ~Simulation() override;

    static QString defaultJournalPath();

    // Restores a journal left by a killed run, then stops the drivers, marks the tree, makes the
    // sources and starts generating.
    void start();
    // Stops generating, clears the working marks it set, enables again every driver device it
    // disabled, removes the journal. A second call does nothing.
    void restore();

    bool isRunning() const { return m_running; }
    const QList<GID_Device>& stoppedDevices() const { return m_stoppedDevices; }
    const QList<EventSourceDebug*>& sources() const { return m_sources; }

signals:
    // After each round of generated values and after start and restore.
    void changed();

public slots:
    void generateValues();

private:
    bool saveJournal() const;
    void restoreFromJournal();
    static void clearMark(const GID_Input& gid);
    static void enableDevice(const GID_Device& gid);

    QString m_journalPath;
    QList<GID_Device> m_stoppedDevices;
    QList<GID_Input> m_marked;
    QList<EventSourceDebug*> m_sources;
    QTimer m_timer;
    bool m_running = false;
};

} // namespace signalmock
