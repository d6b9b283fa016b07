#pragma once
// Moving files between the desktop tools and a repository web server.
//
// HttpDownloader fetches a list of URLs by GET, one after the other, into the private per-user
// download folder (downloadFolder(): mode 0700, never a shared place). The local name is the
// URL's last path component, percent-decoded, with "download?file=" removed, and reduced to a
// plain file name (downloadFileName): no separator, not "." or "..", no control character, at most
// 255 bytes; a URL that gives no such name is refused. Each file is written under a temporary
// name and takes its name only when the whole answer is in: a failure (a status other than 2xx,
// a network or TLS error, 10 s without data, a failed disk write) leaves no file, reports
// "Download failed: %1." and ends the list. Certificates are verified; no TLS error is ignored.
//
// HttpUploader sends a list of files in one multipart POST; each part's file name is the device
// name, a backslash and the file's name (the repository's wire form). Names holding a quote or a
// line break are refused, as is a device name that cannot go into the User-Agent header. The
// source files are deleted with the uploader only after the server answered 2xx.
//
// exec() runs a local event loop until the transfer ends. Calling exec() again from inside it
// answers at once; deleting the object from inside it ends the transfer and exec() returns
// without touching the object. Both classes delete what they own when destroyed: the downloaded
// copies, or the uploaded sources. GUI or any thread with an event loop; one thread per object.
#include "widgets/ulvowidgets_api.h"

#include <QNetworkReply>
#include <QObject>
#include <QStringList>

class QEventLoop;
class QFile;
class QNetworkAccessManager;
class QTimer;

class ULVOWIDGETS_API HttpDownloader : public QObject {
    Q_OBJECT
public:
    HttpDownloader(const QStringList& urls, const QString& deviceName, QObject* parent = nullptr);
    HttpDownloader(const QString& url, const QString& deviceName, QObject* parent = nullptr);
    ~HttpDownloader() override;

    void exec();
    QStringList getDownLoadFiles() const;

    // The folder downloads go to (created when missing).
    static QString downloadFolder();
    // The plain file name a URL gives, empty when it gives none.
    static QString downloadFileName(const QString& url);
    // The inactivity limit in milliseconds (10000, divided by the time scale; tests may shorten it).
    void setTimeout(int ms);

signals:
    void progressValueChanged(int progressValue);
    void progressErrorChanged(QString progressError);
    void progressTextChanged(QString progressText);

private:
    void downloadFile();
    void finished();
    void timeout();
    void readyRead();
    // Writes what the answer has to the partial file; `reply` is m_reply or, in finished(), the
    // answer it has just taken over.
    void readFrom(QNetworkReply* reply);
    void fail(const QString& text);

    QString m_deviceName;
    QStringList m_urls;
    QFile* m_processFile = nullptr;
    QString m_localPath;
    int m_index = 0;
    QStringList m_downloaded;
    QNetworkAccessManager* m_manager;
    QNetworkReply* m_reply = nullptr;
    QTimer* m_timer;
    QEventLoop* m_loop = nullptr;
    QString m_writeError;
};

class ULVOWIDGETS_API HttpUploader : public QObject {
    Q_OBJECT
public:
    HttpUploader(const QString& url, const QStringList& files, const QString& deviceName, QObject* parent = nullptr);
    HttpUploader(const QString& url, const QString& file, const QString& deviceName, QObject* parent = nullptr);
    ~HttpUploader() override;

    void exec();
    // The upload ended with a 2xx answer.
    bool succeeded() const { return m_succeeded; }

signals:
    void progressValueChanged(int progressValue);
    void progressErrorChanged(QString progressError);
    void progressFinished(QString progressText);

protected slots:
    void uploadProgress(qlonglong bytesRead, qlonglong totalBytes);
    void uploadFinished(QNetworkReply* reply);
    void uploadError(QNetworkReply::NetworkError code);

private:
    QStringList m_files;
    QString m_deviceName;
    QString m_url;
    QEventLoop* m_loop = nullptr;
    QNetworkAccessManager* m_manager;
    bool m_succeeded = false;
};
