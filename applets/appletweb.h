#pragma once
// The web-engine side of the applet windows: one profile per applet name, and the page that
// keeps an applet where the desktop objects may be reached.
//
//     AppletProfiles profiles(&gate, projectAppletsFolder);
//     QWebEngineProfile* profile = profiles.profile("trends");   // storage and cache of this user, not served
//     auto* page = new AppletPage(profile, &gate, "trends", AppletPage::Kind::Applet, view);
//     AppletProfiles::installBootstrap(profile, clientScript + bootstrap);   // at each address change
//
// A profile holds this start's cookie of the local server (LocalHttpGate), put there before any
// page of it loads; its bootstrap (the channel's client script and the lines that publish
// "Applet" and "System") is one user script, replaced only when its text changes; an injected
// applet script is added once however often the address changes.
//
// AppletPage: an applet page ("Applet" and "System" on its channel) may show only pages of the
// local server below its own applet ("/<applet>/..."); any other target, another local origin, a
// file: address or another scheme, is refused, in frames too, so the channel never reaches a page
// that is not the applet's. A plain web view ("WebView") has no channel, reaches http and https
// only, and gets neither clipboard access nor plug-ins. Local content never reads file addresses.
//
// GUI thread only.
#include "applets/appletmanifest.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWebEnginePage>

class LocalHttpGate;
class QWebEngineProfile;

class AppletProfiles {
public:
    static constexpr const char* kBootstrapName = "qwebchannel.js";
    // The reserved applet name of a plain web view: its profile gets no cookie of the server.
    static constexpr const char* kPlainView = "WebView";

    AppletProfiles(const LocalHttpGate* gate, const QString& projectAppletsFolder);
    ~AppletProfiles();
    AppletProfiles(const AppletProfiles&) = delete;
    AppletProfiles& operator=(const AppletProfiles&) = delete;

    // The profile of the applet name, made on first use (persistent storage and disk cache in
    // storagePath(name), a folder of this user only, outside every folder a web server serves);
    // its cookie is renewed for the server's current start (not for "WebView").
    QWebEngineProfile* profile(const QString& appletName);
    // "<per-user data>/applet-profiles/<key of the project applets folder>": the profiles of one
    // project; empty without a per-user data folder.
    static QString storageRoot(const QString& projectAppletsFolder);
    // The storage of an applet's profile; empty for a name that is not a plain folder name (its
    // profile keeps nothing on disk).
    QString storagePath(const QString& appletName) const;
    // Puts the current cookie of the local server into every profile (after a restart).
    void renewCookies();

    // Makes `source` the profile's one bootstrap script. A bootstrap of that text already there is
    // left in place: the address changes while the page loads, and a script taken out and put in
    // again then can miss the document being made (its page never gets "Applet" and "System").
    static void installBootstrap(QWebEngineProfile* profile, const QString& source);
    // Adds each script that the profile does not hold by that name yet.
    static void inject(QWebEngineProfile* profile, const QList<applets::Script>& scripts);

private:
    void putCookie(QWebEngineProfile* profile) const;
    void takeOverOldStorage(const QString& appletName, const QString& storage) const;

    const LocalHttpGate* m_gate;
    QString m_folder;
    QString m_storage;
    QHash<QString, QWebEngineProfile*> m_profiles;
};

class AppletPage : public QWebEnginePage {
    Q_OBJECT
public:
    enum class Kind { Applet, WebView };

    AppletPage(QWebEngineProfile* profile, const LocalHttpGate* gate, const QString& appletName, Kind kind,
               QObject* parent = nullptr);

    // Whether this page may show `url` (the rule above).
    bool mayShow(const QUrl& url) const;
    // Shows a page of the host's own making (an error page): the one navigation to its content
    // is let through.
    void showOwnHtml(const QString& html);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    const LocalHttpGate* m_gate;
    QString m_applet;
    Kind m_kind;
    bool m_ownContent = false;
};
