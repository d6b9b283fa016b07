#include "widgets/transfer/httptransfer.h"

#include "platform/win/pathsfolders.h"
#include "platform/win/time.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int MaxNameBytes = 255;

// A text that may go into a header or a part's quoted file name.
bool headerSafe(const QString& text)
{
    for (QChar c : text)
        if (c == QLatin1Char('"') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

int percent(qint64 done, qint64 total)
{
    return static_cast<int>(std::lround(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
}

QByteArray userAgent(const QString& deviceName) { return QStringLiteral("Tyvela.%1/1.0").arg(deviceName).toUtf8(); }

// Runs `loop` with the object's pointer to it set; answers whether the object is still there.
template <class T>
bool runLoop(T* self, QEventLoop*& member)
{
    QPointer<T> guard(self);
    QEventLoop loop;
    member = &loop;
    loop.exec();
    if (!guard)
        return false;
    member = nullptr;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
HttpDownloader::HttpDownloader(const QStringList& urls, const QString& deviceName, QObject* parent)
    : QObject(parent), m_deviceName(deviceName), m_urls(urls), m_manager(new QNetworkAccessManager(this)),
      m_timer(new QTimer(this))
{
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_timer->setSingleShot(true);
    m_timer->setInterval(int(win::scaled(10000))); // a network wait: it follows the time scale
    connect(m_timer, &QTimer::timeout, this, &HttpDownloader::timeout);
}

HttpDownloader::HttpDownloader(const QString& url, const QString& deviceName, QObject* parent)
    : HttpDownloader(QStringList{url}, deviceName, parent)
{
}

HttpDownloader::~HttpDownloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_processFile) {
        m_processFile->close();
        m_processFile->remove();
        delete m_processFile;
    }
    for (const QString& path : qAsConst(m_downloaded))
        QFile::remove(path);
    if (m_loop)
        m_loop->quit();
}

void HttpDownloader::setTimeout(int ms) { m_timer->setInterval(ms); }

QStringList HttpDownloader::getDownLoadFiles() const { return m_downloaded; }

QString HttpDownloader::downloadFolder()
{
    const QString folder = QString::fromStdString(win::privateTempFolder()) + QStringLiteral("/downloads");
    if (QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString HttpDownloader::downloadFileName(const QString& url)
{
    QString path = QUrl::fromPercentEncoding(url.toUtf8());
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(cut + 1);
    name.remove(QStringLiteral("download?file="));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
            c.isSurrogate() || c.category() == QChar::Other_NotAssigned)
            return QString();
    if (name.toUtf8().size() > MaxNameBytes)
        return QString();
    return name;
}

void HttpDownloader::exec()
{
    if (m_loop || m_urls.isEmpty())
        return;
    if (!headerSafe(m_deviceName)) {
        emit progressErrorChanged(tr("Download failed: %1.").arg(tr("the device name cannot be sent")));
        return;
    }
    m_index = 0;
    delete m_processFile;
    m_processFile = nullptr;
    downloadFile();
    if (m_reply || m_processFile)
        runLoop(this, m_loop);
}

void HttpDownloader::fail(const QString& text)
{
    // A receiver may delete the downloader.
    QPointer<HttpDownloader> guard(this);
    emit progressErrorChanged(text);
    if (guard && m_loop)
        m_loop->quit();
}

void HttpDownloader::downloadFile()
{
    // Only web addresses: the network manager would copy a file of this machine ("file:"), a
    // resource or an inline "data:" text as readily, none of which a download from a server is.
    const QString scheme = QUrl(m_urls.at(m_index), QUrl::TolerantMode).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(tr("Download failed: %1.").arg(tr("only http and https addresses are fetched: %1").arg(m_urls.at(m_index))));
        return;
    }
    const QString name = downloadFileName(m_urls.at(m_index));
    if (name.isEmpty()) {
        fail(tr("Download failed: %1.").arg(tr("the address names no file: %1").arg(m_urls.at(m_index))));
        return;
    }
    const QString folder = downloadFolder();
    m_localPath = folder + QLatin1Char('/') + name;
    auto* file = new QTemporaryFile(folder + QStringLiteral("/.part-XXXXXX"));
    file->setAutoRemove(false);
    if (!file->open()) {
        const QString error = file->errorString();
        delete file;
        fail(tr("Unable to save the file %1: %2.").arg(name, error));
        return;
    }
    m_processFile = file;
    m_writeError.clear();
    QNetworkRequest request(QUrl(m_urls.at(m_index), QUrl::TolerantMode));
    request.setRawHeader("User-Agent", userAgent(m_deviceName));
    m_reply = m_manager->get(request);
    // Bounded memory: the network waits while a megabyte is not yet on disk.
    m_reply->setReadBufferSize(1 << 20);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // Without a length there is no meaningful percentage: none is reported.
        if (total > 0)
            emit progressValueChanged(percent(received, total));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownloader::readyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpDownloader::finished);
    m_timer->start();
}

void HttpDownloader::readyRead()
{
    // The answer may signal after finished() took it over (a queued emission): finished() has
    // read what was left by then.
    if (m_reply)
        readFrom(m_reply);
}

void HttpDownloader::readFrom(QNetworkReply* reply)
{
    m_timer->start();
    const QByteArray data = reply->readAll();
    if (!m_writeError.isEmpty() || !m_processFile)
        return;
    if (m_processFile->write(data) != data.size()) {
        m_writeError = m_processFile->errorString();
        reply->abort();
    }
}

void HttpDownloader::timeout()
{
    if (m_reply)
        m_reply->abort();
}

void HttpDownloader::finished()
{
    m_timer->stop();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (m_writeError.isEmpty() && reply->error() == QNetworkReply::NoError && reply->bytesAvailable() > 0)
        readFrom(reply);
    if (!m_processFile->flush())
        m_writeError = m_processFile->errorString();
    m_processFile->close();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    if (!m_writeError.isEmpty())
        error = tr("Unable to save the file %1: %2.").arg(QFileInfo(m_localPath).fileName(), m_writeError);
    else if (reply->error() != QNetworkReply::NoError)
        error = tr("Download failed: %1.").arg(reply->errorString());
    else if (status < 200 || status > 299)
        error = tr("Download failed: %1.").arg(tr("the server answered %1").arg(status));
    if (error.isEmpty()) {
        // The whole answer is in: it takes its name now (an older file of that name goes).
        if (::rename(QFile::encodeName(m_processFile->fileName()).constData(), QFile::encodeName(m_localPath).constData()) != 0)
            error = tr("Unable to save the file %1: %2.").arg(QFileInfo(m_localPath).fileName(), QString::fromLocal8Bit(strerror(errno)));
    }
    if (!error.isEmpty()) {
        m_processFile->remove();
        delete m_processFile;
        m_processFile = nullptr;
        fail(error);
        return;
    }
    m_downloaded << m_localPath;
    delete m_processFile;
    m_processFile = nullptr;
    if (++m_index < m_urls.size())
        downloadFile();
    else if (m_loop)
        m_loop->quit();
}

// ---------------------------------------------------------------------------------------------
HttpUploader::HttpUploader(const QString& url, const QStringList& files, const QString& deviceName, QObject* parent)
    : QObject(parent), m_files(files), m_url(url), m_manager(new QNetworkAccessManager(this))
{
    QString name = QDir::toNativeSeparators(deviceName);
    if (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (name.endsWith(QLatin1Char('\\')) || name.endsWith(QLatin1Char('/')))
        name.chop(1);
    m_deviceName = name;
}

HttpUploader::HttpUploader(const QString& url, const QString& file, const QString& deviceName, QObject* parent)
    : HttpUploader(url, QStringList{file}, deviceName, parent)
{
}

HttpUploader::~HttpUploader()
{
    if (m_loop)
        m_loop->quit();
    // The sources are the uploader's only once the server has them.
    if (m_succeeded)
        for (const QString& path : qAsConst(m_files))
            QFile::remove(path);
}

void HttpUploader::exec()
{
    if (m_loop)
        return;
    m_succeeded = false;
    if (!headerSafe(m_deviceName)) {
        emit progressErrorChanged(tr("Upload failed: the device name cannot be sent."));
        return;
    }
    auto* message = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const QString& path : qAsConst(m_files)) {
        const QString fileName = QFileInfo(path).fileName();
        if (!headerSafe(fileName)) {
            delete message;
            emit progressErrorChanged(tr("Upload failed: the file name %1 cannot be sent.").arg(fileName));
            return;
        }
        auto* file = new QFile(path, message);
        if (!file->open(QIODevice::ReadOnly)) {
            const QString error = file->errorString();
            delete message;
            emit progressErrorChanged(tr("Upload failed: %1: %2.").arg(path, error));
            return;
        }
        // The repository's form of the name: device, backslash, file.
        const QString wireName = m_deviceName.isEmpty() ? fileName : m_deviceName + QLatin1Char('\\') + fileName;
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(wireName).toUtf8());
        part.setRawHeader("Content-Transfer-Encoding", "binary");
        part.setBodyDevice(file);
        message->append(part);
    }
    QHttpPart info;
    info.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    info.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"info\""));
    info.setBody(QStringLiteral("upload %1 file(s)").arg(m_files.size()).toLatin1());
    message->append(info);

    QNetworkRequest request{QUrl(m_url)};
    request.setRawHeader("User-Agent", userAgent(m_deviceName));
    QNetworkReply* reply = m_manager->post(request, message);
    message->setParent(reply);
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpUploader::uploadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &HttpUploader::uploadError);
    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpUploader::uploadFinished);
    runLoop(this, m_loop);
}

void HttpUploader::uploadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    if (totalBytes > 0)
        emit progressValueChanged(percent(bytesRead, totalBytes));
}

void HttpUploader::uploadFinished(QNetworkReply* reply)
{
    disconnect(m_manager, &QNetworkAccessManager::finished, this, &HttpUploader::uploadFinished);
    reply->deleteLater();
    // A receiver may delete the uploader.
    QPointer<HttpUploader> guard(this);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        emit progressErrorChanged(reply->errorString());
    } else if (status < 200 || status > 299) {
        emit progressErrorChanged(tr("The server answered %1.").arg(status));
    } else {
        m_succeeded = true;
        emit progressFinished(QString::fromUtf8(reply->readAll()));
    }
    if (guard && m_loop)
        m_loop->quit();
}

void HttpUploader::uploadError(QNetworkReply::NetworkError code)
{
    qCritical("HttpUploader::uploadError: %s", QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code));
}
