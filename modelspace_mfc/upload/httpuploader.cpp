#include "modelspace_mfc/upload/httpuploader_p.h"

#include "core/types/corelog.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace phm_upload {

HttpUploader::HttpUploader(const QString& address, const QStringList& files, const QString& folder, int timeoutMs, QObject* parent)
    : QThread(parent), m_files(files), m_folder(folder), m_address(address), m_timeoutMs(timeoutMs)
{
}

HttpUploader::~HttpUploader()
{
    wait();
    for (const QString& path : m_files) {
        if (QFile::exists(path) && !QFile::remove(path))
            ulvoCritical("HttpUploader::~HttpUploader") << "Can not erase file" << path;
    }
}

QString HttpUploader::formFileName(const QString& folder, const QString& path)
{
    QString name = QFileInfo(path).fileName();
    if (!folder.isEmpty())
        name = folder + QLatin1Char('\\') + name;
    for (QChar& c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char('_');
    }
    return name;
}

void HttpUploader::run()
{
    QNetworkAccessManager manager;
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const QString& path : m_files) {
        auto* file = new QFile(path, body);
        file->open(QIODevice::ReadOnly);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(formFileName(m_folder, path)));
        part.setRawHeader("Content-Transfer-Encoding", "binary");
        part.setBodyDevice(file);
        body->append(part);
    }
    QHttpPart info;
    info.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"info\""));
    info.setBody(QStringLiteral("upload %1 file(s)").arg(m_files.size()).toLatin1());
    body->append(info);

    QNetworkRequest request(QUrl(m_address, QUrl::TolerantMode));
    if (m_timeoutMs > 0)
        request.setTransferTimeout(m_timeoutMs);
    QNetworkReply* reply = manager.post(request, body);
    body->setParent(reply);
    // The slot runs in this thread's loop: the receiver context is a local object of it.
    QObject context;
    connect(reply, &QNetworkReply::finished, &context, [this, reply] { uploadFinished(reply); });
    exec();
}

void HttpUploader::uploadFinished(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        m_result = reply->errorString();
    } else if (status < 200 || status > 299) {
        // An answer that is no success is a failure, whatever its body says.
        m_result = QStringLiteral("HTTP %1 %2").arg(status).arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else {
        m_result = QString::fromUtf8(reply->readAll());
        m_succeeded = true;
    }
    delete reply; // the body and its files go with it
    exit(0);
}

} // namespace phm_upload
