#pragma once
// AbstractValueSource: the Qt-side base of every live-value source. It binds one legacy
// subscriber (CParameter) to one runtime object of the data server, registers its receiver with
// the receiver host of its own thread and turns what the data server reports into Qt signals
// emitted in that thread: connection and record changes, single value events, state and blink
// changes, whole event vectors, history answers and the answer to a last-event query. It also
// writes values to the object (fireEvent) and asks for history.
//
// Subclasses choose the object by implementing createChannel (ValueSourceParameter,
// ValueSourceDevice). A source belongs to the thread of its QObject: every member that touches
// the subscription, called from another thread, is refused with a critical log line (false, a
// null handle or a zero event). A subclass whose slots or overrides hear its own reports closes
// the source in its own destructor: the base destructor's close would report the disconnection
// into a part of the object that has already gone.
#include "core/plugin/values/valuemetatypes.h"
#include "core/ulvocore_api.h"

#include <QFlags>
#include <QObject>

#ifndef Q_MOC_RUN
#include "core/model/describe.h"
#include "core/types/timeulvo.h"
#include "core/types/vectoreventptr.h"
#include "platform/win/wintypes.h"
#include "runtime/events/valueevent.h"
#else
class CValueEvent;
class VectorEventPtr;
#endif

class AbstractValueSourcePrivate;
class CParameter;
class ValueEvent;

class ULVOCORE_API AbstractValueSource : public QObject {
    Q_OBJECT
public:
    enum Post : unsigned {
        Nothing = 0x00000000u,
        Vector = 0x01000000u,           // whole event vectors (dataVectorChanged)
        Value = 0x00080000u,            // each value event (dataValueChanged)
        Realtime = 0x01080000u,         // Vector and Value
        State = 0x00100000u,            // events that change the state (dataStateChanged)
        Blink = 0x02000000u,            // blink changes (dataStateBlinkChanged)
        ReflectFireEvent = 0x00200000u, // events fired here come back here too
        OnlyForFireEvent = 0x80000000u, // the source only writes: no receiver, no notifications
    };
    Q_ENUM(Post)
    Q_DECLARE_FLAGS(Posts, Post)

    // Takes the live reports of a source without a signal connection: a program that keeps
    // thousands of sources (the web server's feeds) would otherwise pay some hundred bytes a
    // connection. The observer hears each report in the source's thread, after the source's own
    // bookkeeping and before the signals; it must not delete the source while it is called
    // (deleteLater does).
    class ULVOCORE_API Observer {
    public:
        virtual ~Observer();
        virtual void sourceConnected() {}
        virtual void sourceDisconnected() {}
        virtual void sourceChanged() {}
        virtual void sourceValue(const CValueEvent& event) { Q_UNUSED(event) }
        virtual void sourceState(const CValueEvent& event) { Q_UNUSED(event) }
        virtual void sourceVector(const VectorEventPtr& vector) { Q_UNUSED(vector) }
    };

    ~AbstractValueSource() override;

    // One observer (null: none), beside the signals.
    void setObserver(Observer* observer);
    Observer* observer() const;

    bool isOpened() const;
    const QFlags<Post>& posts() const;
    void setPosts(const QFlags<Post>& posts);
    // The record the channel is bound to; a null handle when not opened.
    Describe describe() const;

    bool fireEvent(const CValueEvent& event);
    bool fireEvent(const VectorEventPtr& vector);
    // Converted to its legacy form (ValueEvent::toValueEvent) and written.
    bool fireEvent(const ValueEvent& event);
    // The object's last event; an all-zero event when not opened.
    CValueEvent getLastEvent() const;
    // Asks for the last event; the answer arrives as lastEventRequestReply.
    bool queryLastEvent(const UINT& idRequest) const;

    virtual bool open(const QFlags<Post>& posts);
    virtual bool close();

    // The notification mode handed to the component for a posts word.
    static DWORD modeOf(const QFlags<Post>& posts);

signals:
    void describeChanged();
    void describeConnected();
    void describeDisconnected();
    void dataVectorChanged(VectorEventPtr vector);
    void dataValueChanged(CValueEvent valueEvent);
    void dataStateChanged(CValueEvent valueEvent);
    void dataStateBlinkChanged(CValueEvent valueEvent);
    void historyRequestReply(VectorEventPtr vector);
    void historyRequestEnd(UINT idRequest);
    void lastEventRequestReply(CValueEvent valueEvent);

protected:
    explicit AbstractValueSource(QObject* parent = nullptr);

    virtual bool createChannel() = 0;
    // The source's own bookkeeping of a connection or disconnection, before anyone hears of it.
    virtual void connectionChanged(bool connected) { Q_UNUSED(connected) }
    // History of the range; answers arrive as historyRequestReply and historyRequestEnd.
    virtual bool requestHistory(const TimeUlvoRange& range, const UINT& idRequest);

    CParameter* getChannel() const;
    AbstractValueSourcePrivate* d_func() { return d_ptr; }
    const AbstractValueSourcePrivate* d_func() const { return d_ptr; }
    // True in the source's own thread; otherwise a critical line naming `func`.
    bool checkThread(const char* func) const;

private:
    friend class AbstractValueSourcePrivate;
    void reportConnected();
    void reportDisconnected();
    QFlags<Post> posts_;
    AbstractValueSourcePrivate* d_ptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AbstractValueSource::Posts)
Q_DECLARE_METATYPE(AbstractValueSource::Posts)
