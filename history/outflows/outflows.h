#pragma once
// Outflows: one outflow parameter per mimic scheme that the web server's HMI publishing lists in
// its parameters file. For each scheme the outflow parameter "Нештатные ситуации. <scheme>" is
// found or created (with its archive and folder), the state of every parameter the scheme shows
// is followed, and each state change is fired into the outflow parameter as an event whose value
// is the changed parameter's identifier: in time order, at least 2 s (server time) after the
// change, at the next 2-s tick. The file is read again 10 s after it last changed.
//
// OutflowManager and OutflowController live in the device's thread; nothing here is locked.
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/gid.h"
#include "core/types/vectoreventptr.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/events/valueevent.h"
#include "tracing/itracepage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <map>

class QFileSystemWatcher;
class QJsonObject;
class QTimerEvent;

namespace outflows {

// The parameters file: the project folder followed by "web/www/hmi/content/parameters.json",
// fixed at its first use (the library's load in the device component).
const QString& parametersFilePath();
// "Нештатные ситуации": the archive, the folder and the name prefix of the outflow parameters.
const QString& outflowName();

// A trace page held by an object, owned when it created the page itself.
class SimpleTracer {
public:
    virtual ~SimpleTracer();
    virtual ulvo::ITracePage* page() const { return m_page; }
    // Nothing without a page.
    virtual void trace(const QString& text, ulvo::TraceColor color);
    virtual void trace(const QString& text, const QString& text2, ulvo::TraceColor color);
    // A child page of `parent` (capacity `number`); nothing when the parent is null or a page is
    // held already.
    virtual void createPage(ulvo::ITracePage* parent, const QString& name, int number, HICON icon);

protected:
    explicit SimpleTracer(ulvo::ITracePage* page = nullptr) : m_page(page) {}

private:
    ulvo::ITracePage* m_page = nullptr;
    bool m_owned = false;
};

// The trace colours.
ulvo::TraceColor colorGrey();
ulvo::TraceColor colorGreen();
ulvo::TraceColor colorWarning();
ulvo::TraceColor colorError();

class OutflowController : public QObject, public SimpleTracer {
    Q_OBJECT
public:
    OutflowController(const GID_Par& outflow, QObject* parent);
    // Fires what is pending (1000 at a time, nothing dropped), then closes every source.
    ~OutflowController() override;

    void addSource(const GID_Par& gid);
    void onSourceStateChanged(const CValueEvent& event);
    // Fires the pending events at least 2 s old (server time), at most 1000.
    void fireEvents();

    const GID_Par& outflow() const { return m_outflowSource.gid(); }
    int sourceCount() const { return m_sources.size(); }
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    // Moves pending events into the vector while it has room and they are not later than
    // `cutoff` (all of them when `all`); fires it when it holds any. Answers how many went.
    unsigned flush(bool all, LONGLONG cutoff, bool traced);

    QList<ValueSourceParameter*> m_sources;
    std::multimap<LONGLONG, CValueEvent> m_pending;
    ValueSourceParameter m_outflowSource;
    VectorEventPtr m_vector;
};

class OutflowManager : public QObject, public SimpleTracer {
    Q_OBJECT
public:
    OutflowManager(QObject* parent, ulvo::ITracePage* page);
    ~OutflowManager() override;

    void open();
    void close();
    void reload();
    void onFileChanged(const QString& path);
    void readMnemoschemes();
    void readNode(const QJsonObject& node, OutflowController* controller);
    GID_Par createOutflowParameter(const QString& scheme);

    const QList<OutflowController*>& controllers() const { return m_controllers; }
    bool reloadPending() const { return m_reloadTimer != 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QList<OutflowController*> m_controllers;
    int m_flushTimer = 0;
    int m_reloadTimer = 0;
    QFileSystemWatcher* m_watcher;
};

} // namespace outflows
