#pragma once
// Not API. Carries the packer's per-file notes from a pool thread to the space at a bounded rate:
// made inside the task, so the packer calls it directly; it forwards at most one note every
// 50 ms (and the last one), queued to the space's thread. Ten thousand files would otherwise
// queue ten thousand events that keep the space's thread from its timers while it waits.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

namespace phm {
inline namespace PHM_GENERATION {

class Space;

class ProgressRelay : public QObject {
    Q_OBJECT
public:
    explicit ProgressRelay(const Space* space);
    ~ProgressRelay() override;
    // The member to hand to the packer as receiver's slot.
    static const char* member() { return SLOT(note(QString)); }

public slots:
    void note(const QString& name);

private:
    void forward(const QString& name);

    QPointer<QObject> m_space;
    QElapsedTimer m_since;
    QString m_pending;
};

} // namespace PHM_GENERATION
} // namespace phm
