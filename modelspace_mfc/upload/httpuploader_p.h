#pragma once
// The uploader of scheme sets: one HTTP POST of a multipart form (a part "file" per file, then a
// part "info" with "upload <n> file(s)") on a thread of its own, whose event loop runs the
// exchange. The caller starts it, waits for the thread's end and reads the result. The listed
// files are removed when the uploader goes, whatever became of the upload.
//
// Private to the library: the widgets library's transfer classes serve the other tools.
#include <QString>
#include <QStringList>
#include <QThread>

class QNetworkReply;

namespace phm_upload {

class HttpUploader : public QThread {
public:
    // `timeoutMs`: the whole request's time limit (0: none).
    HttpUploader(const QString& address, const QStringList& files, const QString& folder, int timeoutMs, QObject* parent = nullptr);
    ~HttpUploader() override;

    // After the thread finished: the server's answer, or the reason of the failure.
    const QString& result() const { return m_result; }
    // After the thread finished: a 2xx answer arrived.
    bool succeeded() const { return m_succeeded; }

    // The form file name of a file: its bare name, after `folder` and a backslash when the folder
    // is not empty; quotes and line breaks, which would end the header, become "_".
    static QString formFileName(const QString& folder, const QString& path);

protected:
    void run() override;

private:
    // Takes the answer of the finished reply and ends the thread's loop.
    void uploadFinished(QNetworkReply* reply);

    QStringList m_files;
    QString m_folder;
    QString m_address;
    int m_timeoutMs;
    QString m_result;
    bool m_succeeded = false;
};

} // namespace phm_upload
