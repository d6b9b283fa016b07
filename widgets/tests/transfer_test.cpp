// HTTP download and upload against a Python http.server peer on a loopback port (checked with
// curl), over TLS with a self-signed certificate, and with hostile names.
#include "widgets/transfer/httptransfer.h"
#include "widgets/tests/widgettesting.h"

#include "tests/support/testenv.h"
#include "platform/win/time.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace widgettest;

namespace {

// Owns one server process for the life of the object. The tests declare it ahead of the downloader
// or uploader that talks to it, so that the server outlives its client. A port of 0 means that the
// server did not report in, and url() then gives addresses nobody answers.
class Peer {
public:
    explicit Peer(const QString& record, bool tls = false)
    {
        QStringList args{QString::fromUtf8(ULVO_HTTPPEER), record};
        if (tls) {
            // The certificate and the key are put beside the record file. openssl runs to its end
            // here, before the server starts, because the script gets both paths as arguments.
            const QString cert = record + ".crt", key = record + ".key";
            QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                          "/CN=127.0.0.1", "-keyout", key, "-out", cert});
            args << cert << key;
        }
        m_process.start("/usr/bin/python3", args);
        m_process.waitForStarted();
        // The first line the script prints is its port number. If it prints nothing within 30
        // seconds, or something that is not a number, the port stays 0, which several tests check
        // first.
        if (m_process.waitForReadyRead(30000))
            m_port = m_process.readLine().trimmed().toInt();
        m_scheme = tls ? "https" : "http";
    }
    ~Peer()
    {
        // Waiting after the kill makes sure the process has ended before its QProcess is
        // destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    // The rest must be the last argument put in, since it may hold percent escapes. In
    // "download?file=a%2Fb" the "%2" would be taken for the port's place marker if a later arg()
    // still ran over it.
    QString url(const QString& rest) const { return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_scheme).arg(m_port).arg(rest); }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_scheme;
};

class TransferTest : public ::testing::Test {
protected:
    // The application comes first, because processes, timers and network replies need its event
    // loop. The download folder is the same for each test here, so what an earlier one left is
    // removed; otherwise the checks for an empty folder would see it.
    void SetUp() override
    {
        application();
        m_root = QString::fromStdString(testenv::root());
        m_record = m_root + "/peer.json";
        QDir(HttpDownloader::downloadFolder()).removeRecursively();
    }
    // The server's log holds one JSON object to a line, and the "line" member of each is returned
    // in the order of arrival. A log that does not exist gives an empty list, which reads as no
    // request at all.
    QStringList requests() const
    {
        QFile f(m_record + ".log");
        f.open(QIODevice::ReadOnly);
        QStringList lines;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object()["line"].toString();
        return lines;
    }
    // Hidden files are listed too, so that a partial file under a dotted name would also be
    // noticed. A folder that does not exist gives an empty list.
    static QStringList folderEntries()
    {
        return QDir(HttpDownloader::downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString m_root;
    QString m_record;
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(DownloadNameTest, HostileNamesStayPlainOrAreRefused)
{
    // Each pair is an address and the name expected for it, where an empty name means refusal.
    // Escapes are decoded before the check: "a%2Fb" becomes a/b and "a%5Cb" becomes a\b, and both
    // keep only the last piece, "b". A zero byte or a line feed refuses the whole name instead of
    // being cut out. A name of 255 characters still passes, one of 300 does not.
    const std::pair<QString, QString> cases[] = {
        {"http://h/repo/download?file=plant.zip", "plant.zip"},
        {"http://h/repo/download?file=%D1%81%D1%85%D0%B5%D0%BC%D0%B0.zip", QStringLiteral("схема.zip")},
        {"http://h/..", ""},
        {"http://h/download?file=..", ""},
        {"http://h/download?file=%2e%2e", ""},
        {"http://h/download?file=.", ""},
        {"http://h/download?file=a%2Fb", "b"},
        {"http://h/download?file=a%5Cb", "b"},
        {"http://h/download?file=..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://h/download?file=a%00b", ""},
        {"http://h/download?file=a%0Ab", ""},
        {"http://h/download?file=", ""},
        {"", ""},
        {"http://h/download?file=" + QString(300, 'x'), ""},
        {"http://h/download?file=" + QString(255, 'x'), QString(255, 'x')},
    };
    // The address is cut to 80 characters in the message, as two of the cases are hundreds of
    // characters long.
    for (const auto& [url, name] : cases)
        EXPECT_EQ(HttpDownloader::downloadFileName(url), name) << url.left(80).toStdString();
}

TEST_F(TransferTest, ThreeDownloadsTheSecondMissing)
{
    Peer peer(m_record);
    ASSERT_GT(peer.port(), 0);
    // The order matters: the missing file stands between two good ones, so the test shows both
    // what is kept from before a failure and that nothing after it is tried.
    HttpDownloader downloader({peer.url("repo/download?file=a.bin"), peer.url("repo/download?file=missing"),
                               peer.url("repo/download?file=c.bin")},
                              "Trend");
    QStringList errors;
    QObject::connect(&downloader, &HttpDownloader::progressErrorChanged, [&](const QString& e) { errors << e; });
    downloader.exec();
    const QString folder = HttpDownloader::downloadFolder();
    // The file finished before the failure stays in the list and on disk, although the batch as a
    // whole did not succeed.
    EXPECT_EQ(downloader.getDownLoadFiles(), QStringList{folder + "/a.bin"});
    EXPECT_EQ(readFile(folder + "/a.bin"), QByteArray("data of a.bin"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Download failed: ")) << errors[0].toStdString();
    EXPECT_EQ(folderEntries(), QStringList{"a.bin"}); // no partial file of "missing"
    const QStringList asked = requests();
    // Two requests, for a.bin and for the missing file: the failure ends the batch, so c.bin is
    // never asked for.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked.join('|').contains("c.bin"));
    // The same bytes as curl gets.
    QProcess curl;
    curl.start("curl", {"-s", peer.url("repo/download?file=a.bin")});
    curl.waitForFinished(30000);
    EXPECT_EQ(curl.readAllStandardOutput(), readFile(folder + "/a.bin"));
    // Destroying the downloader deletes its copies.
    {
        // The inner scope ends the life of this downloader while the outer one lives on, so b.bin
        // must go while a.bin is not yet due for deletion.
        HttpDownloader other(peer.url("download?file=b.bin"), "Trend");
        other.exec();
        EXPECT_TRUE(QFile::exists(folder + "/b.bin"));
    }
    EXPECT_FALSE(QFile::exists(folder + "/b.bin"));
}

TEST_F(TransferTest, AStallEndsWithTheInactivityLimitThatFollowsTheTimeScale)
{
    // Ten seconds at the scale 1; at the scale 20 half a second.
    win::setTimeScale(20);
    // A shared_ptr runs its deleter even for a null pointer, so this puts the scale back to 1 on
    // each way out, including the early return of a failed ASSERT. Without it later tests would
    // run at the scale 20.
    const std::shared_ptr<void> unscale(nullptr, [](void*) { win::setTimeScale(1); });
    Peer peer(m_record);
    // The watchdog may delete the object while exec() runs, and QPointer then turns null, so that
    // the later delete cannot hit it twice.
    QPointer<HttpDownloader> downloader = new HttpDownloader(peer.url("download?file=stall"), "Trend");
    QStringList errors;
    QObject::connect(downloader, &HttpDownloader::progressErrorChanged, [&](const QString& e) { errors << e; });
    // A stall still not ended long after the scaled limit (yet before the unscaled ten seconds)
    // is ended here: the limit did not follow the scale.
    bool late = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        late = true;
        delete downloader.data();
    });
    watchdog.start(8000);
    downloader->exec();
    // This has to come before the next use of the downloader: when the watchdog has fired, the
    // pointer is null and the test must return here.
    ASSERT_FALSE(late) << "the stall waited for the unscaled limit";
    // The list is fetched while the object still exists; the checks on it follow after the
    // deletion.
    const QStringList files = downloader->getDownLoadFiles();
    delete downloader.data();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Download failed: Operation canceled.");
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(TransferTest, NoLengthGivesTheWholeFileAndNoPercentage)
{
    Peer peer(m_record);
    HttpDownloader downloader(peer.url("download?file=nolength"), "Trend");
    QList<int> values;
    QObject::connect(&downloader, &HttpDownloader::progressValueChanged, [&](int v) { values << v; });
    downloader.exec();
    ASSERT_EQ(downloader.getDownLoadFiles().size(), 1);
    EXPECT_EQ(readFile(downloader.getDownLoadFiles()[0]).size(), 100000);
    // QNetworkReply reports a total of -1 when the length is unknown. A percentage worked out from
    // that would be negative, for example 100 * 5000 / -1 = -500000, and would fail here.
    for (int v : values)
        EXPECT_TRUE(v >= 0 && v <= 100) << v;
}

TEST_F(TransferTest, TwoHundredMegabytesInBoundedMemory)
{
    Peer peer(m_record);
    HttpDownloader downloader(peer.url("download?file=big"), "Trend");
    int last = -1;
    QObject::connect(&downloader, &HttpDownloader::progressValueChanged, [&](int v) { last = v; });
    downloader.exec();
    ASSERT_EQ(downloader.getDownLoadFiles().size(), 1);
    EXPECT_EQ(QFileInfo(downloader.getDownLoadFiles()[0]).size(), 200LL * 1024 * 1024);
    EXPECT_EQ(last, 100);
    // VmHWM is the peak resident memory of the whole process, so what earlier tests in the same
    // run used counts as well.
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) {
            // The label "VmHWM:" has six characters; after it come blanks, the number and "kB", of
            // which the number is taken. The limit is 153600 kB while the file has 204800 kB, so a
            // downloader that held the whole body in memory would go over it.
            const qint64 kb = line.mid(6).trimmed().split(' ')[0].toLongLong();
            EXPECT_LT(kb, 150 * 1024) << "peak resident memory " << kb << " kB";
        }
}

TEST_F(TransferTest, HostileUrlsStayInsideTheFolderOrAreRefused)
{
    Peer peer(m_record);
    const QStringList urls = {peer.url("download?file=..%2F..%2Fescape"), peer.url("download?file=%2e%2e"),
                              peer.url("download?file=a%2Fb"), peer.url("download?file=a%00b"), peer.url("download?file="),
                              peer.url("download?file=" + QString(300, 'y'))};
    const QString outside = QFileInfo(HttpDownloader::downloadFolder() + "/../escape").absoluteFilePath();
    for (const QString& url : urls) {
        HttpDownloader downloader(url, "Trend");
        downloader.exec();
        // A refused address gives an empty list and the check is not run for it. An accepted one
        // must have the folder as its direct parent: "a%2Fb" may be saved as b in it, but not as b
        // in a subfolder a.
        for (const QString& path : downloader.getDownLoadFiles())
            EXPECT_EQ(QFileInfo(path).absolutePath(), HttpDownloader::downloadFolder()) << url.toStdString();
    }
    EXPECT_FALSE(QFile::exists(outside));
}

TEST_F(TransferTest, ASelfSignedServerSavesNothing)
{
    Peer peer(m_record, true);
    // Without this check a server that failed to start would also give one error and no file, and
    // the test would pass without any TLS handshake.
    ASSERT_GT(peer.port(), 0);
    HttpDownloader downloader(peer.url("download?file=secret.bin"), "Trend");
    QStringList errors;
    QObject::connect(&downloader, &HttpDownloader::progressErrorChanged, [&](const QString& e) { errors << e; });
    downloader.exec();
    EXPECT_TRUE(downloader.getDownLoadFiles().isEmpty());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(TransferTest, DeletingTheDownloaderInsideItsLoopIsSafe)
{
    Peer peer(m_record);
    auto* downloader = new HttpDownloader(peer.url("download?file=stall"), "Trend");
    // The timer fires inside the loop that exec() runs, while the stalled answer keeps it waiting.
    // The lambda is the only place that deletes the object, so nothing after exec() may use the
    // pointer.
    QTimer::singleShot(300, [downloader] { delete downloader; });
    downloader->exec(); // returns without touching the deleted object
    // The folder is polled while events are served, so a removal that is finished a little later
    // still counts.
    EXPECT_TRUE(waitFor([&] { return folderEntries().isEmpty(); }));
}

TEST_F(TransferTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    // A file of this machine, a data address and an FTP one: none is copied, each is refused
    // with a message naming the address, and nothing is asked of a server.
    const QString secret = m_root + "/secret.txt";
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not for the downloader");
    }
    // No server runs during this loop, as the peer is made after it. The message must repeat the
    // address as it was given, so "FILE" stays in capitals.
    for (const QString& url : {QUrl::fromLocalFile(secret).toString(), QStringLiteral("data:text/plain,abc.txt"),
                               QStringLiteral("ftp://127.0.0.1:1/x.bin"), QStringLiteral("FILE:///etc/hostname")}) {
        HttpDownloader downloader(url, "Trend");
        QStringList errors;
        QObject::connect(&downloader, &HttpDownloader::progressErrorChanged, [&](const QString& e) { errors << e; });
        downloader.exec();
        EXPECT_TRUE(downloader.getDownLoadFiles().isEmpty()) << url.toStdString();
        ASSERT_EQ(errors.size(), 1) << url.toStdString();
        EXPECT_EQ(errors[0], "Download failed: only http and https addresses are fetched: " + url + ".");
        EXPECT_TRUE(folderEntries().isEmpty()) << url.toStdString();
    }
    // Upper-case schemes of the web are web addresses.
    Peer peer(m_record);
    ASSERT_GT(peer.port(), 0);
    HttpDownloader downloader(peer.url("download?file=a.bin").replace("http://", "HTTP://"), "Trend");
    downloader.exec();
    EXPECT_EQ(downloader.getDownLoadFiles().size(), 1);
}

TEST_F(TransferTest, AnAnswerSignallingDataAfterItFinishedIsIgnored)
{
    // finished() takes the answer over and reads what is left; a readyRead delivered after it
    // (a queued emission) finds no answer of the downloader's and must not read through one.
    Peer peer(m_record);
    ASSERT_GT(peer.port(), 0);
    HttpDownloader downloader({peer.url("download?file=a.bin"), peer.url("download?file=c.bin")}, "Trend");
    int late = 0;
    // The replies are made inside exec(), where the test cannot reach them directly. The progress
    // signal is the moment at which they can be found, as children of the downloader.
    QObject::connect(&downloader, &HttpDownloader::progressValueChanged, [&](int) {
        for (QNetworkReply* reply : downloader.findChildren<QNetworkReply*>())
            if (!reply->property("watched").toBool()) {
                // Progress comes many times for one reply. The mark on it keeps the test to one
                // connection for each, without which the count below would be too high.
                reply->setProperty("watched", true);
                // Connected after the downloader's own receiver: runs once it has finished.
                QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &late] {
                    ++late;
                    emit reply->readyRead();
                });
            }
    });
    QStringList errors;
    QObject::connect(&downloader, &HttpDownloader::progressErrorChanged, [&](const QString& e) { errors << e; });
    downloader.exec();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    // One late signal for each of the two files. This proves that the case was really produced;
    // with a count of 0 the other checks would say nothing about it.
    EXPECT_EQ(late, 2);
    const QString folder = HttpDownloader::downloadFolder();
    EXPECT_EQ(downloader.getDownLoadFiles(), (QStringList{folder + "/a.bin", folder + "/c.bin"}));
    EXPECT_EQ(readFile(folder + "/a.bin"), QByteArray("data of a.bin"));
    EXPECT_EQ(readFile(folder + "/c.bin"), QByteArray("data of c.bin"));
}

TEST_F(TransferTest, UploadSendsDeviceBackslashFileAndAnInfoPart)
{
    Peer peer(m_record);
    QStringList files;
    for (const char* name : {"plant.zip", "model.zip"}) {
        // The file object ends with each round of the loop, which writes its buffer out and closes
        // it before the uploader opens the file by name.
        QFile f(m_root + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("content of ") + name);
        files << f.fileName();
    }
    {
        HttpUploader uploader(peer.url("upload"), files, "\\Trend\\", nullptr);
        QStringList finished;
        QObject::connect(&uploader, &HttpUploader::progressFinished, [&](const QString& t) { finished << t; });
        uploader.exec();
        EXPECT_EQ(finished, QStringList{"stored"});
        EXPECT_TRUE(uploader.succeeded());
        // Success alone does not delete the sources. They stay until the uploader is destroyed,
        // which the end of this scope brings about.
        EXPECT_TRUE(QFile::exists(files[0]));
    }
    EXPECT_FALSE(QFile::exists(files[0])); // deleted with the uploader after the 2xx answer
    EXPECT_FALSE(QFile::exists(files[1]));
    const QJsonObject record = QJsonDocument::fromJson(readFile(m_record)).object();
    EXPECT_EQ(record["agent"].toString(), "Tyvela.Trend/1.0");
    const QJsonArray parts = record["parts"].toArray();
    // One part for each of the two files, in the order of the list, and the info part last.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].toObject()["filename"].toString(), "Trend\\plant.zip");
    EXPECT_EQ(parts[0].toObject()["name"].toString(), "file");
    EXPECT_EQ(parts[0].toObject()["type"].toString(), "application/octet-stream");
    EXPECT_EQ(parts[0].toObject()["encoding"].toString(), "binary");
    EXPECT_EQ(parts[0].toObject()["body"].toString(), "content of plant.zip");
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), "Trend\\model.zip");
    EXPECT_EQ(parts[2].toObject()["name"].toString(), "info");
    EXPECT_EQ(parts[2].toObject()["body"].toString(), "upload 2 file(s)");
}

TEST_F(TransferTest, SourcesAreKeptAfterAServerErrorAndUnsafeNamesAreRefused)
{
    Peer peer(m_record);
    QFile f(m_root + "/kept.zip");
    f.open(QIODevice::WriteOnly);
    f.write("keep me");
    // Closed by hand, because this object lives to the end of the test and the bytes must be on
    // disk before the upload reads them.
    f.close();
    {
        HttpUploader uploader(peer.url("upload500"), f.fileName(), "Trend", nullptr);
        QStringList errors;
        QObject::connect(&uploader, &HttpUploader::progressErrorChanged, [&](const QString& e) { errors << e; });
        uploader.exec();
        EXPECT_EQ(errors.size(), 1);
        EXPECT_FALSE(uploader.succeeded());
    }
    EXPECT_TRUE(QFile::exists(f.fileName()));

    // Both names would break out of the quoted file name in a part's header: the first with a
    // quotation mark, the second with a line break that starts a header line of its own. The
    // downloader gets the same names and has to refuse them too.
    for (const QString& device : {QStringLiteral("Tr\"end"), QStringLiteral("Tr\r\nX-Evil: 1")}) {
        HttpUploader uploader(peer.url("upload"), f.fileName(), device, nullptr);
        QStringList errors;
        QObject::connect(&uploader, &HttpUploader::progressErrorChanged, [&](const QString& e) { errors << e; });
        uploader.exec();
        EXPECT_EQ(errors.size(), 1);
        HttpDownloader downloader(peer.url("download?file=x"), device);
        downloader.exec();
        EXPECT_TRUE(downloader.getDownLoadFiles().isEmpty());
    }
    // The two bad names made four attempts, an upload and a download each, and none of them
    // reached the server.
    EXPECT_EQ(requests().size(), 1); // only the upload that got the 500
    EXPECT_TRUE(QFile::exists(f.fileName()));
}

// The child of the next test: a 200 MB download under a file size limit of 1 MiB.
TEST_F(TransferTest, ChildDownloadsUnderAFileSizeLimit)
{
    // The parent passes the address of its own server in this variable. In an ordinary run it is
    // not set and the test skips itself.
    const QByteArray url = qgetenv("ULVO_DOWNLOAD_LIMITED");
    if (url.isEmpty())
        GTEST_SKIP() << "the child of AFailedDiskWriteFailsTheDownloadAndLeavesNoFile";
    ::signal(SIGXFSZ, SIG_IGN);
    // A write beyond the limit raises SIGXFSZ, which ends a process by default. With the signal
    // ignored the write fails with an error the downloader can report. A lowered hard limit cannot
    // be raised again without privileges, so this is done in a process of its own.
    rlimit limit{1024 * 1024, 1024 * 1024};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    HttpDownloader downloader(QString::fromUtf8(url), "Trend");
    QStringList errors;
    QObject::connect(&downloader, &HttpDownloader::progressErrorChanged, [&](const QString& e) { errors << e; });
    downloader.exec();
    EXPECT_TRUE(downloader.getDownLoadFiles().isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Unable to save the file big: ")) << errors[0].toStdString();
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(TransferTest, AFailedDiskWriteFailsTheDownloadAndLeavesNoFile)
{
    // The server belongs to the parent, so the limit set in the child does not touch it.
    Peer peer(m_record);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable must be set, since a skipped test also ends with the exit code 0 and would look
    // like a success below.
    env.insert("ULVO_DOWNLOAD_LIMITED", peer.url("download?file=big"));
    child.setProcessEnvironment(env);
    // The child is this same program, narrowed by the filter to the one test. Its exit code is 0
    // only if no check in it failed.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=TransferTest.ChildDownloadsUnderAFileSizeLimit"});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_TRUE(folderEntries().isEmpty());
}
