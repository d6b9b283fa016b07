/*
 * Carries a run from the command line to the last clean-up: the register, unregister and help
 * options finish at once, and everything else goes through runApplication. That function routes Qt
 * messages to the log file, builds the App object, loads images and translators, starts COM and
 * runs the event loop while the main window exists. App owns the application configuration,
 * publishes it through setApplicationConfig and withdraws it before freeing it. The window has to
 * go before the App object, and images.bin is unregistered after both.
 */
#include "opcserver/app.h"

#include "opcserver/mainwindow.h"
#include "opcserver/opcdriver.h"
#include "opcserver/opcnames.h"

#include "core/plugin/applicationconfig.h"
#include "platform/com/runtime.h"
#include "platform/ui/icons.h"
#include "platform/ui/messagebox.h"
#include "runtime/environment/projectfile.h"
#include "tracing/tracer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QResource>
#include <QTextCodec>
#include <QTranslator>
#include <QtDebug>

#include <mutex>
#include <unistd.h>

// The program's resources live in its static library: they are linked in by name.
static void initResources()
{
    // The macro declares a function in the scope where it expands, so this has to stay outside any
    // namespace. Without the call the linker may drop the resources of a static library, and their
    // ":/" paths would not be found.
    Q_INIT_RESOURCE(opcserver);
#ifdef OPCSERVER_TRANSLATIONS
    Q_INIT_RESOURCE(translations);
#endif
}

namespace opcserver {

namespace {

// The handler that was active before runApplication installed its own; messageHandler passes each
// message on to it, and runApplication puts it back after the event loop.
QtMessageHandler g_previous = nullptr;
std::mutex g_logLock;

} // namespace

QString programFolder()
{
    // Resolving the link gives the real executable, whatever the working directory. No application
    // object is needed, which matters because the log path is asked for before App exists.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString logFilePath()
{
    const QByteArray root = qgetenv("ULVO_LOG_DIR");
    // An empty variable counts as unset. With /var/ulvo the log is
    // /var/ulvo/logs/OpcTagServer.log.
    const QString folder = root.isEmpty() ? programFolder() : QFile::decodeName(root);
    return folder + QStringLiteral("/logs/OpcTagServer.log");
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_previous)
        g_previous(type, context, text);
    const QString path = logFilePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
    QString line;
    if (type == QtDebugMsg) {
        // The text is inserted last, so a "%1" inside a debug message is not taken for a
        // placeholder.
        line = QStringLiteral("[%1] [pid:%2] Debug: %3\n").arg(stamp).arg(getpid()).arg(text);
    } else {
        const char* level = type == QtWarningMsg ? "Warning" : type == QtCriticalMsg ? "Critical"
                            : type == QtFatalMsg ? "Fatal" : "";
        // Info messages have no level name and read "[time] [pid:7] : text (a.cpp:L12 in func:f)".
        // Qt may leave file and function null, hence the checks.
        line = QStringLiteral("[%1] [pid:%2] %3: %4 (%5:L%6 in func:%7)\n")
                   .arg(stamp)
                   .arg(getpid())
                   .arg(QLatin1String(level), text, QString::fromUtf8(context.file ? context.file : ""))
                   .arg(context.line)
                   .arg(QString::fromUtf8(context.function ? context.function : ""));
    }
    static QTextCodec* const codec = QTextCodec::codecForName("Windows-1251");
    const QByteArray bytes = codec ? codec->fromUnicode(line) : line.toLocal8Bit();
    // One line at a time from every thread: lines never interleave.
    std::lock_guard guard(g_logLock);
    // The folder is ensured for each message, so logging resumes if it is deleted during the run.
    // A file that can't be opened loses the line silently; reporting that through Qt would enter
    // this handler again.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
    file.flush();
}

QString helpText(const QString& program)
{
    return QStringLiteral("%1 -[h|r|u]\n\n -r(register)\t: Register opc server\n -u(unregister)\t: Unregister opc "
                          "server\n -h(elp)\t\t: Show this help\n")
        .arg(program);
}

int main(int argc, char** argv)
{
    // Only the first argument is looked at. This runs before the message handler is installed, so
    // the lines printed here don't reach the log file. An unknown option is reported and the
    // program then starts normally.
    if (argc > 1) {
        const QString option = QString::fromLocal8Bit(argv[1]);
        if (option == QLatin1String("-r") || option == QLatin1String("-register")) {
            qInfo() << "register" << kAppLabel;
            OpcDriver::registerServer(true);
            return 0;
        }
        if (option == QLatin1String("-u") || option == QLatin1String("-unregister")) {
            qInfo() << "unregister" << kAppLabel;
            OpcDriver::unregisterServer(true);
            return 0;
        }
        if (option == QLatin1String("-h") || option == QLatin1String("-help")) {
            win::messageBox(nullptr, helpText(QString::fromLocal8Bit(argv[0])), QLatin1String(kAppName), MB_OK);
            return 0;
        }
        qCritical() << "unknown option:" << option;
    }
    runApplication(argc, argv);
    return 0;
}

int runApplication(int argc, char** argv)
{
    // The size of the log is checked before this run's first line.
    const QString log = logFilePath();
    QDir().mkpath(QFileInfo(log).absolutePath());
    // A missing file has size 0 and is left alone. The flag is set only if the removal worked, and
    // the message about it waits until the handler is installed, so it lands in the new file.
    const bool cleared = QFileInfo(log).size() > kLogLimit && QFile::remove(log);
    g_previous = qInstallMessageHandler(&messageHandler);
    if (cleared)
        qInfo("Log file size exceeds 100 Mbytes, clear...");
    auto app = std::make_unique<App>(argc, argv);
    qInfo() << kAppLabel << "starting...";
    const QString images = programFolder() + QDir::separator() + QStringLiteral("images.bin");
    const bool imagesRegistered = QResource::registerResource(images);
    if (!imagesRegistered)
        win::messageBox(nullptr, QObject::tr("Can not register resource images.bin"), QLatin1String(kAppName),
                        MB_OK | MB_ICONERROR);
    QLocale::setDefault(QLocale::system());
    const QString locale = QLocale::system().bcp47Name();
    qInfo() << "Current locale" << locale;
    // Qt searches the translator installed last first, so the program's own texts override Qt's,
    // and files from the assets folder override both. With locale "de" the three steps look for
    // qt_de, opctagserver_de.qm and *_de.qm. A failed load is only logged. The App object is the
    // parent and deletes them all.
    auto* qt = new QTranslator(app.get());
    const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (qt->load(QStringLiteral("qt_") + locale, qtFolder))
        app->installTranslator(qt);
    else
        qCritical() << "Can not load translator" << qtFolder + QDir::separator() + QStringLiteral("qt_") + locale;
    auto* own = new QTranslator(app.get());
    const QString ownName = QStringLiteral(":/translations/opctagserver_") + locale + QStringLiteral(".qm");
    if (own->load(ownName))
        app->installTranslator(own);
    else
        qCritical() << "Can not load translator" << ownName;
    const QString folder = QDir::fromNativeSeparators(programFolder() + QStringLiteral("/assets/translations"));
    if (QDir(folder).exists()) {
        const QStringList files = QDir(folder).entryList({QStringLiteral("*_%1.qm").arg(locale)}, QDir::Files, QDir::Unsorted);
        for (const QString& name : files) {
            auto* t = new QTranslator(app.get());
            if (t->load(name, folder))
                app->installTranslator(t);
            else
                qCritical() << "Can not load translator file" << folder + QLatin1Char('/') + name;
        }
    } else {
        qCritical() << folder << "is not exists";
    }
    if (!OpcDriver::isRegistered())
        OpcDriver::registerServer(false);
    // COM has to be ready on this thread before the main window is built. S_FALSE, meaning it was
    // already initialized, passes as success.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        qCritical("CoInitializeEx() failed. Exiting...");
        app.reset();
        if (imagesRegistered)
            QResource::unregisterResource(images);
        return 0;
    }
    {
        // The inner block destroys the window before app.reset(), since a widget must not outlive
        // the application object. The result of exec is not used: a failed configuration load (-1)
        // takes the same way out as a normal end.
        MainWindow window;
        app->exec();
        CoUninitialize();
        qInfo() << kAppLabel << "finished";
        qInstallMessageHandler(g_previous);
    }
    app.reset();
    if (imagesRegistered)
        QResource::unregisterResource(images);
    return 0;
}

} // namespace opcserver

App::App(int& argc, char** argv) : QApplication(argc, argv), m_config(std::make_unique<ApplicationConfig>())
{
    // Has to come before the first ":/" path is used, which is the icon below.
    initResources();
    // The 8-bit texts of this program (its log) are Windows-1251, written so explicitly; the
    // locale's codec stays UTF-8, since Qt names every file on disk through it.
    setQuitOnLastWindowClosed(false);
    m_page = ulvo::TracePagePtr(ulvo::Tracer::createThreadPage(
        1000, QLatin1String(opcserver::kAppName), win::createIcon(QIcon(QStringLiteral(":/resource/puzzle.png")))));
    ulvo::Tracer::setCaption(QLatin1String(opcserver::kAppName));
}

App::~App()
{
    // The published pointer is a plain one into m_config, so it is withdrawn before the object is
    // freed; otherwise its readers would be left with a dangling pointer.
    qInfo("app destructor");
    if (m_published)
        setApplicationConfig(nullptr);
    m_config.reset();
    m_page.reset();
}

bool App::loadApplicationConfig()
{
    // A missing file is written with every default by restore; an existing one is completed, and
    // written back so that it holds every key.
    const QString path = ApplicationConfig::pathFileName();
    const bool existed = QFileInfo::exists(path);
    // The result of restore is what the caller gets in the end, even though the configuration is
    // published either way once the file exists. Failure to read the solution file is logged and
    // does not change that result.
    const bool restored = m_config->restore();
    if (!QFileInfo::exists(path))
        return false; // neither read nor created
    if (existed)
        m_config->store();
    // The application settings are the device runtime's solution file: the project file is read
    // after it.
    try {
        solution::SetConfig(QTextCodec::codecForName("Windows-1251")->fromUnicode(path).constData());
    } catch (const std::exception& e) {
        qCritical() << "solution file" << path << "is not read:" << e.what();
    } catch (...) {
        qCritical() << "solution file" << path << "is not read";
    }
    setApplicationConfig(m_config.get());
    m_published = true;
    return restored;
}

// Hides the static QApplication::exec, so it has to be called on an App. The configuration is
// loaded first because the organization name comes from it; if that fails, the event loop never
// starts.
int App::exec()
{
    if (!loadApplicationConfig())
        return -1;
    setOrganizationName(m_config->organizationName());
    setApplicationName(QLatin1String(opcserver::kAppName));
    const int result = QApplication::exec();
    if (m_config->showMessageOnExit()) {
        ulvo::Tracer::setVisible(true);
        win::messageBox(nullptr,
                        opcserver::plainBoxText(tr("To exit the application <b>%1</b>, press <b>Ok</b>")
                                                    .arg(QLatin1String(opcserver::kAppLabel))),
                        tr("Developer stop"), MB_OK | MB_ICONINFORMATION);
    }
    qInfo("app exec exit");
    return result;
}
