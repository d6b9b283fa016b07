#include "applets/appletweb.h"

#include "applets/localhttpgate.h"
#include "web/controllers/pathguard.h"

#include "platform/win/pathsfolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

QWebEngineScript userScript(const QString& name, const QString& source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    return script;
}

// A folder made with every missing parent, readable by this user only.
bool makePrivate(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString AppletProfiles::storageRoot(const QString& projectAppletsFolder)
{
    const QString data = QString::fromStdString(win::userDataFolder());
    if (data.isEmpty() || projectAppletsFolder.isEmpty())
        return QString();
    // One folder per project: applets of the same name in two projects keep their storage apart.
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(QFileInfo(projectAppletsFolder).absoluteFilePath()).toUtf8(),
                                                    QCryptographicHash::Sha1)
                               .toHex()
                               .left(16);
    return QStringLiteral("%1/applet-profiles/%2").arg(data, QString::fromLatin1(key));
}

AppletProfiles::AppletProfiles(const LocalHttpGate* gate, const QString& projectAppletsFolder)
    : m_gate(gate), m_folder(projectAppletsFolder), m_storage(storageRoot(projectAppletsFolder))
{
}

QString AppletProfiles::storagePath(const QString& appletName) const
{
    if (!webpaths::isPlainName(appletName) || m_storage.isEmpty())
        return QString();
    return m_storage + QLatin1Char('/') + appletName;
}

void AppletProfiles::takeOverOldStorage(const QString& appletName, const QString& storage) const
{
    // Older hosts kept the profile in "<project applets>/.cache/<name>", where the web server's
    // applet pages are served from: it moves here (or goes, when it cannot move or is not needed).
    const QString oldCache = m_folder + QStringLiteral("/.cache");
    QDir old(oldCache + QLatin1Char('/') + appletName);
    if (!old.exists())
        return;
    if (QFileInfo::exists(storage) || !QDir().rename(old.absolutePath(), storage))
        old.removeRecursively();
    QDir().rmdir(oldCache); // only when no other applet's is left there
}

AppletProfiles::~AppletProfiles() { qDeleteAll(m_profiles); }

QWebEngineProfile* AppletProfiles::profile(const QString& appletName)
{
    if (QWebEngineProfile* known = m_profiles.value(appletName))
        return known;
    // A named profile keeps its storage apart from every other applet's. Applet names are folder
    // names; anything else gets a profile that keeps nothing on disk.
    QWebEngineProfile* profile = nullptr;
    const QString storage = storagePath(appletName);
    if (!storage.isEmpty() && makePrivate(m_storage)) {
        takeOverOldStorage(appletName, storage);
        makePrivate(storage);
        profile = new QWebEngineProfile(appletName);
        profile->setPersistentStoragePath(storage);
        profile->setCachePath(storage);
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    } else {
        profile = new QWebEngineProfile;
    }
    m_profiles.insert(appletName, profile);
    putCookie(profile);
    return profile;
}

void AppletProfiles::renewCookies()
{
    for (QWebEngineProfile* profile : qAsConst(m_profiles))
        putCookie(profile);
}

void AppletProfiles::putCookie(QWebEngineProfile* profile) const
{
    // A plain web view shows pages of anywhere: it never holds the key to the local server.
    if (!m_gate || m_gate->secret().isEmpty() || profile == m_profiles.value(QString::fromLatin1(kPlainView)))
        return;
    QUrl origin;
    origin.setScheme(QStringLiteral("http"));
    origin.setHost(QString::fromLatin1(LocalHttpGate::kHost));
    origin.setPort(m_gate->httpPort());
    origin.setPath(QStringLiteral("/"));
    profile->cookieStore()->setCookie(m_gate->cookie(), origin);
}

void AppletProfiles::installBootstrap(QWebEngineProfile* profile, const QString& source)
{
    QWebEngineScriptCollection* scripts = profile->scripts();
    const QWebEngineScript wanted = userScript(QString::fromLatin1(kBootstrapName), source);
    const QList<QWebEngineScript> present = scripts->findScripts(wanted.name());
    // The renderer hears a removal and an insertion as two messages, and a document whose element
    // is made between them runs no bootstrap at all: the one in place stays whenever it is the
    // same. The window installs it before its start page loads and again as the address changes
    // (the view announces the new address about when the renderer makes the document).
    if (present.size() == 1 && present.first().sourceCode() == wanted.sourceCode()
        && present.first().injectionPoint() == wanted.injectionPoint() && present.first().worldId() == wanted.worldId()
        && present.first().runsOnSubFrames() == wanted.runsOnSubFrames())
        return;
    for (const QWebEngineScript& old : present)
        scripts->remove(old);
    scripts->insert(wanted);
}

void AppletProfiles::inject(QWebEngineProfile* profile, const QList<applets::Script>& list)
{
    QWebEngineScriptCollection* scripts = profile->scripts();
    for (const applets::Script& s : list)
        if (s.name != QLatin1String(kBootstrapName) && scripts->findScripts(s.name).isEmpty())
            scripts->insert(userScript(s.name, s.source));
}

AppletPage::AppletPage(QWebEngineProfile* profile, const LocalHttpGate* gate, const QString& appletName, Kind kind,
                       QObject* parent)
    : QWebEnginePage(profile, parent), m_gate(gate), m_applet(appletName), m_kind(kind)
{
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, kind == Kind::Applet);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, kind == Kind::Applet);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setDefaultTextEncoding(QStringLiteral("utf-8"));
}

bool AppletPage::mayShow(const QUrl& url) const
{
    if (url == QUrl(QStringLiteral("about:blank")))
        return true;
    if (m_kind == Kind::WebView)
        return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    return m_gate && m_gate->isLocalPage(url) && !m_applet.isEmpty()
           && url.path().startsWith(QLatin1Char('/') + m_applet + QLatin1Char('/'));
}

void AppletPage::showOwnHtml(const QString& html)
{
    m_ownContent = true;
    setHtml(html, QUrl());
}

bool AppletPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (m_ownContent && isMainFrame && url.scheme() == QLatin1String("data")) {
        m_ownContent = false;
        return true;
    }
    return mayShow(url);
}
