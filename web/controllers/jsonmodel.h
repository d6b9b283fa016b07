#pragma once
// JsonModel: a read-only model whose JSON form has one member per property its own class declares
// (bases give none), keys sorted. FileInfoModel is one entry of a folder listing ("date", "name",
// "size", "type"), DriveModel one volume ("free", "name", "root", "total", "type").
#include "web/httpgate_api.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QObject>
#include <QStorageInfo>
#include <QString>

class HTTPGATE_API JsonModel : public QObject {
    Q_OBJECT
public:
    explicit JsonModel(QObject* parent = nullptr);
    ~JsonModel() override;
    QJsonObject toJson() const;
};

class HTTPGATE_API FileInfoModel : public JsonModel, public QFileInfo {
    Q_OBJECT
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString type READ type)
    Q_PROPERTY(QString date READ date)
    Q_PROPERTY(qint64 size READ fileSize)
public:
    explicit FileInfoModel(const QFileInfo& info, QObject* parent = nullptr);
    ~FileInfoModel() override;
    QString name() const { return fileName(); }
    // "dir", "file" or "?".
    QString type() const;
    // Last change, local time, "yyyy.MM.dd HH:mm:ss".
    QString date() const;
    qint64 fileSize() const { return QFileInfo::size(); }
};

class HTTPGATE_API DriveModel : public JsonModel, public QStorageInfo {
    Q_OBJECT
    Q_PROPERTY(QString name READ label)
    Q_PROPERTY(QString root READ root)
    Q_PROPERTY(QString type READ type)
    Q_PROPERTY(qint64 total READ total)
    Q_PROPERTY(qint64 free READ free)
public:
    // `root` is what the listing shows as the volume's root (the folder it was asked for).
    DriveModel(const QStorageInfo& info, const QString& root, QObject* parent = nullptr);
    ~DriveModel() override;
    QString label() const { return displayName(); }
    QString root() const { return m_root; }
    QString type() const { return QString::fromUtf8(fileSystemType()); }
    qint64 total() const { return bytesTotal(); }
    qint64 free() const { return bytesAvailable(); }

private:
    QString m_root;
};
