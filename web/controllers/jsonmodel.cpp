/*
 * Reads a model's declared properties through Qt's meta-object at run time, so a getter declared
 * with Q_PROPERTY reaches the JSON without code here.
 */
#include "web/controllers/jsonmodel.h"

#include <QDateTime>
#include <QMetaProperty>

JsonModel::JsonModel(QObject* parent) : QObject(parent) {}

JsonModel::~JsonModel() = default;

QJsonObject JsonModel::toJson() const
{
    QJsonObject object;
    const QMetaObject* meta = metaObject();
    // Starting at propertyOffset() skips inherited properties such as QObject's objectName;
    // metaObject() is virtual, so the most derived class counts.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        object.insert(QString::fromLatin1(property.name()), QJsonValue::fromVariant(property.read(this)));
    }
    return object;
}

FileInfoModel::FileInfoModel(const QFileInfo& info, QObject* parent) : JsonModel(parent), QFileInfo(info) {}

FileInfoModel::~FileInfoModel() = default;

QString FileInfoModel::type() const
{
    if (isDir())
        return QStringLiteral("dir");
    if (isFile())
        return QStringLiteral("file");
    // Neither holds for a link whose target is missing, for example.
    return QStringLiteral("?");
}

QString FileInfoModel::date() const
{
    return lastModified().toLocalTime().toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
}

DriveModel::DriveModel(const QStorageInfo& info, const QString& root, QObject* parent)
    : JsonModel(parent), QStorageInfo(info), m_root(root)
{
}

DriveModel::~DriveModel() = default;
