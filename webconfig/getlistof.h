#pragma once
// GetListOf: the parameter manager's controller (route "getlistof"). Pages through the project's
// parameters with a folder subtree, a text filter and a kind filter (parammatch.h):
//
//     GET /getlistof/params?folder=-1&count=50&start=0&filtr=pump&type=adw
//         -> {"params": [[name, short name, identifier, folder identifier, kind], ...]}
//     GET /getlistof/countparams?folder=7&filtr=&type=ad   -> "123"
//     GET /getlistof/folders                               -> [folder records]
//
// The parameters are copied once from the data server's list into a snapshot, which the searches
// read without the lock; the list object on the controller's thread follows the list's appends
// and changes: the snapshot is taken again on the next request, the page cache is cleared and the
// websocket clients of "/getlistof" get "describeAppended" or "describeChanged" {"index": "<i>"}.
// A search that runs over two seconds (a pathological regular expression) is stopped and
// answered 503.
//
// Threads: actions run on the connection handlers' threads; the list object, its slots and the
// websocket operations on the controller's (device) thread. One lock guards the members.
#include "web/controller.h"
#include "webconfig/parammatch.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class DescribeParameter;
class DescribeParameterList;
class DescribeParameterListObject;

class GetListOf : public Controller {
    Q_OBJECT
public:
    explicit GetListOf(QObject* parent = nullptr);
    ~GetListOf() override;

    // How long one search may scan before it is answered 503.
    static constexpr int kScanLimitMs = 2000;

    void start() override;
    void ioClientConnected(QWebSocket* client) override;
    void ioClientDisconnected(QWebSocket* client) override;
    void appendViewLink(QJsonArray& links) override;

public slots:
    void params_describeAppended(UINT index, const DescribeParameter& record);
    void params_describeChanged(UINT index, const DescribeParameter& record);

public:
    Q_INVOKABLE void params(HttpRequest& request, HttpResponse& response, int folder, uint count, uint start,
                            QString filtr, QString type, uint getCntPrm);
    Q_INVOKABLE void folders(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void countparams(HttpRequest& request, HttpResponse& response, int folder, QString filtr, QString type);
    // The web server enters a controller in the socket.io namespace table ("/getlistof") only
    // when it has a websocket action; without one no client could join and hear the two events.
    // Joining is all that is needed, so the action itself does nothing.
    Q_INVOKABLE void follow(QWebSocket* client, QJsonValue& argument);

private:
    using Snapshot = std::vector<webconfig::ParamEntry>;
    Q_INVOKABLE void followList();
    // Under the lock: the list exists, the snapshot is current, the folder index is built.
    void prepareLocked();
    void takeSnapshotLocked();
    void buildFolderIndexLocked(QJsonArray* folders);
    void listChanged(const char* event, UINT index);
    void answerTimeout(HttpResponse& response, const QString& filter);
    bool cacheStillFor(const std::shared_ptr<const Snapshot>& snapshot, int folder, const QString& filter,
                       const QString& kinds) const;

    std::unique_ptr<DescribeParameterList> m_list;
    webconfig::FolderIndex m_folders;
    QMap<uint, std::size_t> m_pageCache;
    struct {
        int folder = -1;
        QString filter;
        QString kinds;
        bool set = false;
    } m_last;
    QSet<QWebSocket*> m_clients;
    QMutex m_lock;

    std::shared_ptr<const Snapshot> m_snapshot;
    bool m_stale = true;
    int m_listCount = 0; // the list's count when the snapshot was taken
    DescribeParameterListObject* m_follower = nullptr; // the controller's thread only
    std::atomic<bool> m_following{false};
};
