#pragma once
// HMIController: the mimic schemes of the project for browsers (route "hmi"). The scheme pages
// are files of the controller's folder (the project www folder followed by the route), made by
// the converter; the controller adds the live side: the state tree of all published schemes read
// from "content/parameters.json", HTTP actions that list them and their states and serve their
// content with a per-scheme user check, socket.io actions with which browsers watch a scheme,
// the changes inside it and single elements, and commands (restart, update, toggle-parameter).
// Publishing (upload, rebuild, remove) runs the converter Skemvec ("bin/Skemvec" of the
// application web folder) and reloads the tree when it succeeds.
//
// Who may: uploads, rebuild and remove need an account allowed to write (rebuild and remove only
// by POST); the commands need the connection's account allowed to write; a scheme whose user data
// names "allowUser" is shown (info, state, pages, content, and every root_/node_ action) only to
// those users. One publication runs at a time; another meanwhile gets "Server is in update mode,
// retry later.". Upload keys have "\" turned into "/" and must lie below the controller's folder
// once cleaned and link-resolved; ids of rebuild and remove are plain names.
//
// Threads: the tree, its value sources, the socket.io actions, the slots, start, stop and reloads
// run on the device thread. HTTP actions run on connection threads and read only the tree's
// published views (ConditionsTree::views) and the atomic tree state; publishing hands the reload
// to the device thread through the queued signalUpdate.
#include "web/controllers/filescontroller.h"
#include "web/schemes/conditionstree.h"

#include <QMap>
#include <QMutex>
#include <QSet>

#include <atomic>

class QWebSocket;

class HTTPGATE_API HMIController : public FilesController {
    Q_OBJECT
    Q_CLASSINFO("info", "Просмотр Мнемосхем")
    Q_PROPERTY(QString title MEMBER m_title)
    Q_PROPERTY(QString description MEMBER m_description)
    // How long the converter may run, in ms ("converterTimeout" in web.json; 0 or less: the
    // default of two minutes).
    Q_PROPERTY(int converterTimeout MEMBER m_converterTimeoutMs)
public:
    enum TreeState { Stopped = 0, Ready = 1, Updating = 2 };
    // The converter's waits: not scaled (an outside program's own time).
    static constexpr int kStartWaitMs = 30000;
    static constexpr int kRunWaitMs = 120000;

    explicit HMIController(QObject* parent = nullptr);
    ~HMIController() override;

    void start() override;
    void stop() override;
    void ioClientConnected(QWebSocket* client) override;
    void ioClientDisconnected(QWebSocket* client) override;
    void appendViewLink(QJsonArray& links) override;

    int treeState() const { return m_treeState.load(); }
    ConditionsTree& tree() { return m_tree; }
    QString folder() const;
    // Runs the converter on a scheme file or the controller's folder; the report (HTML).
    Q_INVOKABLE QByteArray publish(const QString& path);
    // Whether `user` may see `scheme` (a null scheme: yes).
    static bool allowUser(const QString& user, const QJsonValue& allowUserValue);

signals:
    void signalUpdate();

public slots:
    void onNodeChangeEvents(QJsonObject json);
    void onNodeChangeState();
    void onNodeChangeStateChild(QJsonObject json);
    void onNodeChangeProperty(ConditionPar* par);
    void reloadTree();

public:
    Q_INVOKABLE void rebuild(HttpRequest& req, HttpResponse& resp, QString id);
    Q_INVOKABLE void remove(HttpRequest& req, HttpResponse& resp, QString id);
    Q_INVOKABLE void upload(HttpRequest& req, HttpResponse& resp);
    Q_INVOKABLE void pages(HttpRequest& req, HttpResponse& resp, QString arg);
    Q_INVOKABLE void state(HttpRequest& req, HttpResponse& resp, QString arg);
    Q_INVOKABLE void info(HttpRequest& req, HttpResponse& resp, QString arg);
    Q_INVOKABLE void content(HttpRequest& req, HttpResponse& resp, QString arg);
    // The scheme parameter list below the content folder ("parameters.json").
    static constexpr const char* kParameterList = "parameters.json";

    Q_INVOKABLE void node_on(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void node_off(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void node_init(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void root_add(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void root_del(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void root_on(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void root_off(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void root_init(QWebSocket* client, QJsonValue& value);
    Q_INVOKABLE void command(QWebSocket* client, QJsonValue& value);

private:
    using Watchers = QMap<ConditionsNode*, QSet<QWebSocket*>>;
    // The node a client may act on: served, found, and a scheme the client's user may see.
    ConditionsNode* nodeFor(QWebSocket* client, const QString& idText, bool schemesOnly) const;
    static QString idOf(const QJsonValue& value, bool object);
    void announce(const QString& action, qulonglong id, const QString& name, bool removed);
    void dropScheme(ConditionsNode* scheme);
    void toggleParameter(const QJsonObject& request);
    bool mayUserSee(const HttpRequest& req, const SchemeView& view) const;
    void writeVisibleList(const HttpRequest& req, HttpResponse& resp, const QString& file) const;
    // The tree is ready: tree state 1, and the browsers that waited for it are served.
    void becomeReady();
    // The converter without the publication lock (its holders call it).
    QByteArray runConverter(const QString& path);

    // Held by the publication that runs (upload, rebuild, remove, publish).
    QMutex m_publishing;
    // Counts the stops: a retry planned before a stop does not run after it.
    int m_generation = 0;
    int m_converterTimeoutMs = kRunWaitMs;

    QString m_title;
    QString m_description;
    std::atomic<int> m_treeState{Stopped};
    ConditionsTree m_tree;
    QSet<QWebSocket*> m_clients;
    // Browsers that connected while the tree was being read: served once it is ready.
    QSet<QWebSocket*> m_waiting;
    Watchers m_nodeWatchers;
    Watchers m_treeWatchers;
    Watchers m_stateWatchers;
};
