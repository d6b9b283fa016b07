#pragma once
// ConditionTreeCreator: one reading of the scheme parameter list ("content/parameters.json" of the
// mimic-scheme controller's folder) into the state tree: new schemes are built, schemes whose "v"
// changed are rebuilt, schemes that are gone are removed, each announced by a signal; unchanged
// schemes keep their nodes and value sources.
//
// The file is written by the converter but still read as outside input: at most kMaxFileSize
// bytes, nodes nested at most kMaxDepth deep, at most kMaxNodes nodes in all (what lies beyond is
// left out and traced). Lives on the device thread for one reading.
#include "web/httpgate_api.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class ConditionsNode;
class ConditionsTree;

class HTTPGATE_API ConditionTreeCreator : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 2000000;

    explicit ConditionTreeCreator(ConditionsTree* tree, QObject* parent = nullptr);
    ~ConditionTreeCreator() override;

    void read(const QString& fileName);
    bool parse(const QByteArray& content);

signals:
    void ready();
    void error(QString err);
    void updateRootNode(qulonglong id, QString name);
    void addRootNode(qulonglong id, QString name);
    void delRootNode(qulonglong id, QString name);

private:
    bool parseNode(const QJsonObject& object, ConditionsNode* parent, int depth);

    ConditionsTree* m_tree;
    QList<quint64> m_ids;
    QMap<quint64, QString> m_links;
    int m_nodes = 0;
};
