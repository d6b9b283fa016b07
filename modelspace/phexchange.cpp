// Models sent to the update server and the web server over HTTP.
#include "modelspace/phspace.h"
#include "modelspace/phbox_p.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/projectconfig.h"
#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/projectenv.h"
#include "modelspace/phspacewatcher.h"
#include "modelspace/repositorydialog.h"
#include "core/model/describestation.h"
#include "modelspace/xmlwriter.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/time.h"
#include "widgets/small/glasswidget.h"
#include "widgets/small/messageboxtimeout.h"
#include "widgets/transfer/httptransfer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QDir>

#include <memory>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

// Looks texts up in the "QObject" translation context; upload names "phm::Space" explicitly, so
// its texts are found under a different context.
QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }

// The overlay and its watcher for one operation: only over a main window of a GUI application.
struct Overlay {
    Overlay(Space* space, const QString& message)
    {
        // Without a main window or a QApplication both members stay empty, and the destructor then
        // has nothing to undo.
        QWidget* main = space->mainWidget();
        if (!main || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        glass = new GlassWidget(templateGlassCaption(Space::projectName()), templateGlassMessage(message), main);
        glass->setCursor(Qt::WaitCursor);
        watcher = std::make_unique<PhSpaceWatcher>(space, glass);
    }
    ~Overlay()
    {
        // The watcher was given the glass pointer, so it has to go before the widget it refers to.
        watcher.reset();
        delete glass;
    }
    GlassWidget* glass = nullptr;
    std::unique_ptr<PhSpaceWatcher> watcher;
};

// A folder of its own in the private temporary folder, so that files keep the names the server
// is to see and two operations never meet.
std::unique_ptr<QTemporaryDir> exchangeFolder()
{
    auto dir = std::make_unique<QTemporaryDir>(QString::fromStdString(win::privateTempFolder())
                                               + QStringLiteral("/exchange-XXXXXX"));
    // Callers get null when the folder could not be created. Otherwise the folder and its files
    // vanish with the returned pointer, which must therefore outlive any use of the files.
    if (!dir->isValid())
        return nullptr;
    return dir;
}

struct ArrowCursor {
    // Puts an arrow over the overlay's wait cursor while a message box is up. The flag is kept so
    // that the destructor pops exactly what was pushed.
    ArrowCursor() : gui(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (gui)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowCursor()
    {
        if (gui)
            QApplication::restoreOverrideCursor();
    }
    bool gui;
};

} // namespace

QString Space::getAddressUpdateServer() { return withHttpScheme(applicationConfig().addressUpdateServer()); }

QString Space::projectName()
{
    const QString file = project::getProjectFileName();
    // A missing project file, a failed restore and an exception all end in an empty name, so
    // callers need no error handling of their own.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QString();
    ProjectConfig config(file);
    try {
        if (!config.restore(true))
            return QString();
        return config.name();
    } catch (...) {
        return QString();
    }
}

bool Space::upload(const QString& url, const QStringList& files, const QString& folder, QObject* parent)
{
    // The folder as the repository reads it: backslashes, none leading or trailing.
    QString wireFolder = folder;
    // For example, "north/line" is sent as "north\line".
    wireFolder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    HttpUploader uploader(url, files, wireFolder, parent);
    // The uploader itself waits without end: a server that takes nothing more and answers nothing
    // for a minute (a network wait, following the time scale) has its request aborted, which
    // ends the upload as a failure.
    static constexpr int kStallSeconds = 60;
    // Tells the error handler that the abort came from the timer, so that it shows the time-out
    // text instead of the uploader's own.
    bool stalled = false;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(int(win::scaled(kStallSeconds * 1000)));
    QObject::connect(&stall, &QTimer::timeout, &uploader, [&] {
        stalled = true;
        // Aborting the replies is what ends the wait in exec; the uploader's replies are found as
        // its child objects.
        for (QNetworkReply* reply : uploader.findChildren<QNetworkReply*>())
            reply->abort();
    });
    // Started before exec, so that a server which never reports any progress is caught too.
    stall.start();
    QObject::connect(&uploader, &HttpUploader::progressErrorChanged, &uploader, [this, &stalled](const QString& text) {
        ArrowCursor arrow;
        const QString shown = stalled ? QCoreApplication::translate("phm::Space", "The server did not answer within %1 s.").arg(kStallSeconds)
                                      : text;
        win::messageBoxOver(mainWidget(), shown, QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
    });
    QObject::connect(&uploader, &HttpUploader::progressValueChanged, &uploader, [this, &stall](int percent) {
        // Each progress report restarts the count, so the limit applies to silence and not to the
        // whole transfer. With reports at 50 and 100 seconds, unscaled, the abort comes at 160.
        stall.start();
        emit progressSubOperationChanged(QCoreApplication::translate("phm::Space", "Completed %1%").arg(percent));
    });
    QObject::connect(&uploader, &HttpUploader::progressFinished, &uploader, [this](const QString& reply) {
        // The empty text clears the operation shown so far, before the box with the server's reply
        // opens.
        emit progressOperationChanged(QString());
        // MessageBoxTimeout is a widget and cannot exist without a QApplication.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // No widgets: the message-box service writes it where it can be read.
            win::messageBoxOver(nullptr, reply, QCoreApplication::applicationName(), MB_OK | MB_ICONINFORMATION);
            return;
        }
        MessageBoxTimeout box(mainWidget(), QMessageBox::Information, QCoreApplication::applicationName(), reply,
                              QMessageBox::Ok, QMessageBox::NoButton, 30);
        // The server's words as they are: never markup of the server's choosing.
        box.setTextFormat(Qt::PlainText);
        win::execDialog(&box);
    });
    // Blocks until the transfer ends. The handlers above refer to locals of this function, and
    // callers keep their temporary folders just until upload returns.
    uploader.exec();
    return uploader.succeeded();
}

void Space::saveModelToUpdateServer(const ModelPtr& model)
{
    if (!model)
        return;
    // The name is escaped because the question is HTML. A model called "A<B" becomes "A&lt;B"
    // here, and boxText turns it back into "A<B" for the box.
    const QString question =
        QString::fromUtf8("Отправить <b>%1</b> на сервер обновления?").arg(model->name().toHtmlEscaped());
    // Any answer other than Yes leaves before a file is packed or an overlay appears.
    if (richBoxOver(mainWidget(), question, QCoreApplication::applicationName(), MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    const QString server = getAddressUpdateServer();
    if (server.isEmpty()) {
        // No update server configured: nothing is sent anywhere.
        win::messageBoxOver(mainWidget(), tr("The update server is not configured."),
                            QCoreApplication::applicationName(), MB_OK | MB_ICONWARNING);
        return;
    }
    Overlay overlay(this, QString::fromUtf8("Сохранение мнемосхем на сервере обновлений"));
    emit progressOperationChanged(templateGlassMessage(QString::fromUtf8("Выполняется упаковка")));
    const auto folder = exchangeFolder();
    if (!folder)
        return;
    // The server sees this file name, so it comes from the model's name, passed through
    // getSafeNameFile first.
    const QString local = folder->filePath(getSafeNameFile(model->name(), QChar('_')) + QStringLiteral(".")
                                           + m_storageSuffix);
    if (!saveModelToCompressFile(model, local))
        return;
    emit progressOperationChanged(templateGlassMessage(QString::fromUtf8("Выполняется загрузка на сервер обновлений")));
    // The device name serves as the folder on the server. The call returns after the transfer, so
    // the local folder is still there while the file is read.
    upload(QStringLiteral("%1/upload").arg(server), {local}, m_nameDevice, this);
}

void Space::saveModelToHttpGate(const QString& address, const ModelPtr& model, const QString& other)
{
    if (address.trimmed().isEmpty() || !model)
        return;
    Overlay overlay(this, QString::fromUtf8("Сохранение мнемосхем на WEB сервере"));
    emit progressOperationChanged(templateGlassMessage(QString::fromUtf8("Выполняется преобразование в xml формат...")));
    // Comes before the XML is written, so that the saved content is what the writer gets to see.
    saveOpenContent();
    const auto folder = exchangeFolder();
    // A folder that could not be created gives an empty path, which the test below reports in the
    // same way as a file that does not open.
    const QString local =
        folder ? folder->filePath(getSafeNameFile(model->name(), QChar('_')) + QStringLiteral(".xml")) : QString();
    QFile file(local);
    if (local.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ArrowCursor arrow;
        win::messageBoxOver(mainWidget(),
                            tr("Cannot open file %1:\n%2.").arg(local, file.errorString()),
                            QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
        return;
    }
    bool written = false;
    {
        // The inner scope destroys the writer while its file is still open; the file is closed
        // after that.
        XmlWriter writer(model);
        written = writer.write(&file);
    }
    file.close();
    // Nothing is sent after a failed write, so the server does not receive a partial XML file.
    if (!written) {
        win::messageBoxOver(mainWidget(), tr("The operation completed error."), QCoreApplication::applicationName(),
                            MB_OK | MB_ICONERROR);
        return;
    }
    emit progressOperationChanged(
        templateGlassMessage(QString::fromUtf8("Выполняется загрузка на \"%1\"...").arg(address.toHtmlEscaped())));
    // The XML file goes first in the list, the caller's further file after it.
    QStringList files{local};
    if (!other.isEmpty()) {
        // The uploader removes what it sent once the server has it: it sends a copy, so the
        // caller's own file stays where it is.
        const QString copy = folder->filePath(QStringLiteral("further/") + QFileInfo(other).fileName());
        // QFile::copy does not create folders, hence mkpath. The separate "further" folder also
        // keeps a file named like the XML file from colliding with it, since copy refuses to
        // overwrite.
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(other, copy)) {
            ArrowCursor arrow;
            win::messageBoxOver(mainWidget(), tr("Cannot open file %1:\n%2.").arg(other, QString()),
                                QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
            return;
        }
        files << copy;
    }
    // The uploader's parent is the main window when there is one, otherwise this space.
    upload(QStringLiteral("%1/repository/upload").arg(withHttpScheme(address)), files, m_nameDevice,
           mainWidget() ? static_cast<QObject*>(mainWidget()) : this);
}

QString Space::getAddressHttpGate() const
{
    QString address;
    try {
        address = withHttpScheme(m_config->addressHttpGate());
    } catch (...) {
        return QString();
    }
    // Takes off one closing slash, so that callers can append a path that begins with one.
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString Space::getAddressRepositoryServer() const
{
    const QString file = project::getProjectFileName();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return QString();
    ProjectConfig config(file);
    try {
        // As in projectName, every failure to read the project gives an empty address, which the
        // repository operations report as not configured.
        if (!config.restore(true))
            return QString();
        return getAddressRepositoryServer(config.addressRepositoryServer());
    } catch (...) {
        return QString();
    }
}

namespace {
QString stationLocation(const char* function)
{
    const QString location = DescribeStation::location();
    // An empty location is logged under the caller's name but still returned; both callers carry
    // on with it.
    if (location.isEmpty())
        ulvoCritical(function) << "Location of project in not assigned";
    return location;
}
} // namespace

bool Space::loadModelFromRepository(const ModelPtr& parent)
{
    // The repository's pages need widgets and Qt WebEngine.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString address = getAddressRepositoryServer();
    if (address.isEmpty()) {
        win::messageBoxOver(mainWidget(), tr("The repository server is not configured."),
                            QCoreApplication::applicationName(), MB_OK | MB_ICONWARNING);
        return false;
    }
    const QString location = stationLocation("phm::Space::loadModelFromRepository");
    // The dialog is told the kind of page, the device, the starting location and the file filter;
    // the choice comes back in its files and currentAddress.
    RepositoryDialog dialog(mainWidget(), tr("Load from repository..."), address, QStringLiteral("openDlg"),
                            m_nameDevice, location, openFileFilter(true));
    if (win::execDialog(&dialog) != QDialog::Accepted)
        return false;
    Overlay overlay(this, QString::fromUtf8("Загрузка мнемосхем из репозитория"));
    QStringList local;
    {
        // Only addresses of the repository shown: the page cannot send the viewer elsewhere.
        const QUrl repository(dialog.currentAddress());
        QStringList urls;
        for (const QString& entry : qAsConst(dialog.files)) {
            const QUrl url(entry);
            if (entry.isEmpty())
                continue;
            // Scheme, host and port all have to match. QUrl gives -1 for a port that is not
            // written out, so an address naming port 80 does not match a repository address
            // without a port.
            if (url.scheme() != repository.scheme() || url.host().compare(repository.host(), Qt::CaseInsensitive) != 0
                || url.port() != repository.port()) {
                ulvoWarning("phm::Space::loadModelFromRepository") << "not of the repository, not fetched:" << entry;
                // A refused address is skipped; the others are still fetched.
                continue;
            }
            urls << entry;
        }
        HttpDownloader downloader(urls, m_nameDevice, this);
        QObject::connect(&downloader, &HttpDownloader::progressErrorChanged, &downloader, [this](const QString& text) {
            win::messageBoxOver(mainWidget(), text, QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
        });
        // Forwards the downloader's texts as the space's own progress signal, which needs no
        // handler in between.
        QObject::connect(&downloader, &HttpDownloader::progressTextChanged, this, &Space::progressOperationChanged);
        downloader.exec();
        // Copies of their own: the downloader takes its files with it.
        const auto folder = exchangeFolder();
        for (const QString& file : downloader.getDownLoadFiles()) {
            const QString copy = folder ? folder->filePath(QFileInfo(file).fileName()) : QString();
            // A file that could not be copied is left out of the list, and the rest are still
            // loaded.
            if (!copy.isEmpty() && QFile::copy(file, copy))
                local << copy;
        }
        // Loading stays inside this scope because the folder with the copies is removed at its
        // end.
        for (const QString& file : qAsConst(local)) {
            loadFromFile(file, parent, false);
            // Lets the window repaint and handle input between two models.
            QCoreApplication::processEvents();
        }
    }
    // True means the dialog was accepted; how the single downloads and loads went is not part of
    // the result.
    return true;
}

void Space::saveModelToRepository(const ModelPtr& model, const QString& other)
{
    if (!model || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Done before the dialog and the packing, so that saveToFile below works on the saved content.
    saveOpenContent();
    const QString address = getAddressRepositoryServer();
    if (address.isEmpty()) {
        win::messageBoxOver(mainWidget(), tr("The repository server is not configured."),
                            QCoreApplication::applicationName(), MB_OK | MB_ICONWARNING);
        return;
    }
    const QString name = getSafeNameFile(model->name(), QChar('_')) + QStringLiteral(".") + m_storageSuffix;
    const QString location = stationLocation("phm::Space::saveModelToRepository");
    // The path the dialog starts with: location "north" and name "line.x" give "north/line.x", an
    // empty location gives the bare name.
    const QString path = location.isEmpty() ? name : location + QStringLiteral("/") + name;
    RepositoryDialog dialog(mainWidget(), tr("Save to repository..."), address, QStringLiteral("saveDlg"), m_nameDevice,
                            path, saveFileFilter(true));
    // An accepted dialog without a file name is treated like a cancelled one.
    if (win::execDialog(&dialog) != QDialog::Accepted || dialog.files.isEmpty())
        return;
    Overlay overlay(this, QString::fromUtf8("Сохранение мнемосхем в %1").arg(dialog.currentAddress().toHtmlEscaped()));
    // The name chosen in the dialog decides the target, not the model's name. For "north/line.x"
    // the local file is called "line.x" and upload gets "north" as the folder.
    const QString target = withStorageSuffix(dialog.files.first());
    const auto folder = exchangeFolder();
    if (!folder)
        return;
    const QString local = folder->filePath(QFileInfo(target).fileName());
    if (!saveToFile(local, model))
        return;
    QStringList files{local};
    if (!other.isEmpty()) {
        const QFileInfo info(other);
        // The further file takes the target's base name and keeps its own folder and last suffix:
        // "plan.png" sent with "line.x" becomes "line.png". The caller's file itself is renamed
        // here, whereas saveModelToHttpGate sends a copy.
        const QString renamed = info.dir().filePath(QFileInfo(target).completeBaseName() + QStringLiteral(".") + info.suffix());
        QFile::rename(other, renamed);
        files << renamed;
    }
    upload(QStringLiteral("%1/upload").arg(dialog.currentAddress()), files, QFileInfo(target).path(),
           mainWidget() ? static_cast<QObject*>(mainWidget()) : this);
}

} // namespace PHM_GENERATION
} // namespace phm
