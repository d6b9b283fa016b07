#pragma once
// The state tree of the published mimic schemes: ConditionsTree (the root, id 0) holds one
// ConditionsNode per scheme, each with its elements to any depth; ConditionPar is one parameter
// of one element, a value source that keeps the parameter's last event.
//
// A node's state is the most severe state code (0..31) of its parameters and of its children,
// its blink mark the union of theirs. A change travels up the chain of the changed node at once:
// a scheme node emits changeState(), and the scheme emits changeStateChild({id: code}) with every
// node of the chain. Value changes of watched (real-time) nodes are batched: the tree flushes
// them every 250 ms as changeEvents({parameter id: [value, code]}). A node leaves real-time mode
// 5 s (scaled) after its last watcher; until then its parameters keep posting values.
//
// Threads: the tree, its nodes, the value sources and their reports live on the web server's
// device thread; every change happens there. The tree's mutex is held while one scheme is rebuilt
// and while the tree is cleared. Connection threads never walk the nodes: they read the views
// (`views`), copies that the device thread publishes after every change of a scheme (its build,
// its state, its removal), under a lock of their own. Links are held by id and resolved when read,
// so a node removed by a later reading is never reached through one.
#include "core/plugin/values/valuesourceparameter.h"
#include "web/httpgate_api.h"
#include "web/schemes/simpletracer.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#ifndef Q_MOC_RUN
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "core/types/valueevent.h"
#endif

#include <cstdint>
#include <memory>

class ConditionPar;
class ConditionsTree;

class HTTPGATE_API ConditionsNode : public QObject, public SimpleTracer {
    Q_OBJECT
public:
    ConditionsNode(quint64 id, const QString& name, QObject* parent = nullptr);
    ~ConditionsNode() override;

    quint64 id() const { return m_id; }
    const QString& idText() const { return m_idText; }
    const QString& name() const { return m_name; }
    const QString& version() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    const QJsonObject& userData() const { return m_userData; }
    void setUserData(const QJsonObject& data) { m_userData = data; }
    ConditionsTree* tree() const { return m_tree; }
    ConditionsNode* parentNode() const { return m_parent; }
    ConditionsNode* root() const { return m_root; }
    const QList<ConditionPar*>& parameters() const { return m_parameters; }
    const QList<ConditionsNode*>& children() const { return m_children; }
    const QSet<quint64>& links() const { return m_links; }
    void addLink(quint64 id) { m_links.insert(id); }
    // The whole state byte (code in bits 0-4, blink mark in bit 6).
    std::uint8_t stateByte() const { return m_state; }
    int stateCode() const { return m_state & 0x1F; }
    bool blinks() const { return (m_state & 0x40) != 0; }
    const TimeUlvo& stateTime() const { return m_stateTime; }
    const TimeUlvo& propertyTime() const { return m_propertyTime; }
    bool isRealtime() const { return m_realtime; }
    bool isOwnRoot() const { return m_root == this; }

    ConditionsNode* createChild(quint64 id, const QString& name);
    void addParameter(const GID_Par& gid);
    bool setState(const TimeUlvo& time, std::uint8_t state);
    std::uint8_t childrenState() const;
    std::uint8_t parametersState() const;
    ConditionsNode* rootNode();
    QString path() const;
    ConditionsNode* findChild(quint64 id) const;
    ConditionsNode* findChildByName(const QString& name) const;
    int countDescendants() const;
    void nodesWithParameter(QList<ConditionsNode*>& list, const GID_Par& gid);
    void removeChild(ConditionsNode* child);
    void enterRealtime();
    void startHoldTimer();
    void flushEvents();

    QJsonObject changedStates(const TimeUlvo& time) const;
    QJsonObject stateTree() const;
    QJsonObject parameterEvents() const;
    QJsonArray parameterDescriptions(const TimeUlvo& since) const;
    QJsonObject linkStates() const;

    // What the parameters call.
    virtual void markChanged(const ValueEvent& event);
    virtual bool onParameterState(const ValueEvent& event);
    virtual void onParameterProperty(const TimeUlvo& time, ConditionPar* parameter);

signals:
    void changeState();
    void changeStateChild(QJsonObject json);
    void changeEvents(QJsonObject json);
    void changeProperty(ConditionPar* par);

protected:
    void timerEvent(QTimerEvent* event) override;
    // Destroys the parameters and the children (each unregistered first).
    void destroyContent();
    void renamePage();

    friend class ConditionsTree;
    quint64 m_id;
    QString m_idText;
    QString m_name;
    QString m_version;
    QJsonObject m_userData;
    TimeUlvo m_stateTime;
    TimeUlvo m_propertyTime;
    ConditionsTree* m_tree = nullptr;
    ConditionsNode* m_parent = nullptr;
    ConditionsNode* m_root = nullptr;
    QList<ConditionPar*> m_parameters;
    QList<ConditionsNode*> m_children;
    QSet<quint64> m_links;
    std::uint8_t m_state = 0;
    bool m_changed = false;
    bool m_realtime = false;
    int m_holdTimer = 0;
};

// What connection threads read of one scheme.
struct SchemeView {
    QString id;
    QString name;
    QString version;
    int screens = 0;
    QJsonValue allowUser;
    int state = 0;
    QJsonObject deepState; // nodeStateJson of the scheme, deep
    // (parameter id word, "/" + node path) in depth-first order, one per parameter.
    QList<QPair<std::uint32_t, QString>> pages;
};

class HTTPGATE_API ConditionsTree : public ConditionsNode {
    Q_OBJECT
public:
    explicit ConditionsTree(QObject* parent = nullptr);
    ~ConditionsTree() override;

    void registerNode(ConditionsNode* node);
    void unregisterNode(ConditionsNode* node);
    ConditionsNode* findNode(quint64 id) const { return m_ids.value(id); }
    void setRealtime(ConditionsNode* node);
    void releaseRealtime(ConditionsNode* node);
    void releaseAllRealtime();
    void startFlushTimer();
    void stopFlushTimer();
    void clear();
    QMutex& mutex() { return m_mutex; }
    int holdTime() const { return m_holdTime; }
    bool isFlushing() const { return m_flushTimer != 0; }
    bool inRealtimeSet(ConditionsNode* node) const { return m_realtimeSet.contains(node); }

    // {"state": code} and, deep, {"children": {name: ...}} of a node.
    static QJsonObject nodeStateJson(const ConditionsNode* node, bool deep);

    // The views of all schemes in the tree's order, from any thread.
    QList<SchemeView> views() const;
    // While a reading builds schemes, views are published once at its end (publishAll).
    void setBuilding(bool building) { m_building = building; }
    void publish(ConditionsNode* scheme);
    void publishAll();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_holdTime;
    int m_flushPeriod = 250;
    QMap<quint64, ConditionsNode*> m_ids;
    QList<ConditionsNode*> m_realtimeSet;
    QMutex m_mutex;
    int m_flushTimer = 0;
    bool m_building = false;
    mutable QMutex m_viewLock;
    QList<SchemeView> m_views;
};

class HTTPGATE_API ConditionPar : public ValueSourceParameter, private AbstractValueSource::Observer {
public:
    ConditionPar(const GID_Par& gid, ConditionsNode* node);
    ~ConditionPar() override;

    ConditionsNode* node() const { return m_node; }
    const ValueEvent& lastEvent() const { return m_last; }
    const TimeUlvo& descriptionTime() const { return m_descriptionTime; }
    const QString& idText() const { return m_idText; }
    bool isChanged() const { return m_changed; }
    void clearChanged() { m_changed = false; }
    QJsonValue description();
    void eventJson(QJsonObject& json) const;
    // The last event taken as a state event (the value source's last event at subscription).
    void applyState(const CValueEvent& event);

private:
    void sourceConnected() override;
    void sourceChanged() override;
    void sourceValue(const CValueEvent& event) override;
    void sourceState(const CValueEvent& event) override;
    void sourceVector(const VectorEventPtr& vector) override;
    void store(const CValueEvent& event);
    void propertyChanged();

    ConditionsNode* m_node;
    ValueEvent m_last;
    TimeUlvo m_descriptionTime;
    QJsonValue m_description = QJsonValue(QJsonValue::Undefined);
    QString m_idText;
    bool m_changed = false;
};
