#pragma once
// EventSourceDebug: the explorer's value source of one input or one parameter. It turns every
// live value, state change and blink change of the record into one ValueEvent emitted with a
// word of the caller's (a table finds its row by it), and injects values by hand: a number or a
// text with a chosen state, stamped with the station's time, as if it came from the field.
//
// Threads: the thread that made it, as every value source (abstractvaluesource.h).
// Failures: an injection into a closed source, or into a record of a type that takes no
// injected value, answers false with a critical line; every injection is traced on the common
// trace page with the record, the value and the state.
#include "core/plugin/values/abstractvaluesource.h"

#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/stateobject.h"
#include "core/types/valueevent.h"
#endif

#include <QVariant>

class EventSourceDebug : public AbstractValueSource {
    Q_OBJECT
public:
    explicit EventSourceDebug(QObject* parent = nullptr);
    EventSourceDebug(QObject* parent, const GID_Input& gid, UINT userData, const QFlags<Post>& posts);
    EventSourceDebug(QObject* parent, const GID_Par& gid, UINT userData, const QFlags<Post>& posts);
    ~EventSourceDebug() override;

    // True only when this call opened the source: false for an empty identifier and for the
    // identifier it is open on already (the word and the posts then stay).
    bool openInput(const GID_Input& gid, UINT userData, const QFlags<Post>& posts);
    bool openParameter(const GID_Par& gid, UINT userData, const QFlags<Post>& posts);

    // Every event of an incoming vector (true) or only its last one (false, the default).
    void setAllEvents(bool all) { m_allEvents = all; }
    bool allEvents() const { return m_allEvents; }
    UINT userData() const { return m_userData; }

    // The value converted to the record's type (analog: a double, discrete: the nearest unsigned
    // number, string: six significant digits or the text itself) and handed to the data server.
    bool fireValue(const double& value, const StateObject& state);
    bool fireValue(const QString& value, const StateObject& state);

    void slotDataValueChanged(const CValueEvent& event);
    void slotDataVectorChanged(const VectorEventPtr& vector);

signals:
    void dataChanged(const ValueEvent& event, UINT userData);

protected:
    bool createChannel() override;

private:
    bool openOn(const QVariant& gid, UINT userData, const QFlags<Post>& posts);
    bool inject(const QVariant& number, const QString& text, bool isText, const StateObject& state);

    QVariant m_gid;
    UINT m_userData = 0;
    bool m_allEvents = false;
};
