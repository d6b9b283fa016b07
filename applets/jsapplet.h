#pragma once
// JsApplet: the page's "Applet" object (window.Applet). Through it an applet learns its argument,
// manifest and settings, moves and sizes its window, opens other applets, returns a result to a
// modal caller, starts programs, asks the user to pick parameters, shows a parameter's properties
// and sends parameters to the trend oscilloscope.
//
//     Applet.on("command", function(arg) { ... });       // opened again while the window exists
//     Applet.windowSize(640, 480);
//     Applet.findApplets(function(list) { ... });         // one manifest per applet
//     Applet.sendResult("42");                            // ends a modal dialog with "42"
//
// The object lives exactly as long as its window (AppletWindow), which creates it, registers it
// on the channel before the page loads, loads the manifest into it (load) and hands it every new
// page address (inject). finished() is emitted as it goes.
//
// Programs are started with an argument vector, never through a shell. GUI thread only.
#include "applets/ideviceapplet.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class AppletWindow;

class JsApplet : public IApplet {
    Q_OBJECT
    Q_PROPERTY(QVariantMap settings READ settings)
    // Announced so that the page's copy follows a new argument from the host.
    Q_PROPERTY(QString arg READ arg WRITE setArg NOTIFY argChanged)
    Q_PROPERTY(QJsonObject manifest READ manifest)
public:
    explicit JsApplet(QObject* parent = nullptr);
    ~JsApplet() override;

    void setWindow(AppletWindow* window) { m_window = window; }
    AppletWindow* window() const { return m_window; }

    QVariantMap settings() const { return m_settings; }
    QString arg() const;
    void setArg(const QString& arg);
    QJsonObject manifest() const { return m_manifest; }
    QString appletFolder() const { return m_folder; }
    QString title() const { return m_title; }
    const QMap<QString, QString>& injection() const { return m_injection; }

    // Reads the manifest of `app` and applies it to the window, then loads the start page;
    // false (with the failure page and a trace line) when it could not be read.
    bool load(const QString& app);
    // Adds the applet's scripts that the manifest selects for `address` to the page's profile.
    void inject(const QString& address);
    // The about box's text from the manifest.
    QString aboutText() const;

    Q_INVOKABLE bool inWeb() const { return false; }
    Q_INVOKABLE void windowPos(int x, int y);
    Q_INVOKABLE QVariantMap windowPos() const;
    Q_INVOKABLE void windowSize(int width, int height);
    Q_INVOKABLE QVariantMap windowSize() const;
    Q_INVOKABLE void executeApplet(const QString& app, const QString& arg, bool newInstance);
    Q_INVOKABLE void about();
    Q_INVOKABLE QVariantList findApplets() const;
    Q_INVOKABLE void close();
    Q_INVOKABLE void sendResult(const QString& result);
    Q_INVOKABLE QString windowState() const;
    Q_INVOKABLE void windowState(const QString& state);
    Q_INVOKABLE void execute(const QString& executeFile, const QString& arg);
    Q_INVOKABLE void execute(const QString& executeFile);
    Q_INVOKABLE QStringList ManagerParameter(const QString& filter);
    Q_INVOKABLE void Oscillograph(const QString& gids, const QString& path, int rangeMimutes);
    Q_INVOKABLE void PropertyParameter(const QString& gid);

signals:
    void command(QString arg);
    void argChanged();

private:
    void traceFailure(const QString& text, const QString& text2 = QString()) const;

    QString m_folder;
    QString m_title;
    QVariantMap m_settings;
    QJsonObject m_manifest;
    AppletWindow* m_window = nullptr;
    QMap<QString, QString> m_injection;
};
