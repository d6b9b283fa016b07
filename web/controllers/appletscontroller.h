#pragma once
// AppletsController: the HTML applets marked for the web ("allowInWeb" in their manifest): the
// route's own page lists them, their files are served from their folders. Project applets
// (`path`) are read first and hide application applets (`root`) of the same folder name, as the
// applet host finds them.
//
// Files come only from inside an applet folder, `path`, `root` or the application www folder,
// judged by their cleaned, link-resolved form; a ".." segment is answered 404 at once.
//
// The table is filled in `start` and only read while requests are served.
#include "web/controller.h"

#include <QMap>

class HTTPGATE_API AppletsController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "Просмотр апплетов через веб сервер")
    Q_PROPERTY(QString root MEMBER m_root)
    Q_PROPERTY(QString path MEMBER m_path)
public:
    struct Applet {
        QString folder; // "/" separators, no final "/"
        QString main;
        QString name;
        QString urlBase;
        QString description;
        QString icon;
        QString img;
        bool enumerable = true;
        bool webLink = true;
    };

    explicit AppletsController(QObject* parent = nullptr);
    ~AppletsController() override;

    void start() override;
    void stop() override;
    void appendViewLink(QJsonArray& links) override;

    Q_INVOKABLE void Setting(HttpRequest& req, HttpResponse& resp);

    const QMap<QString, Applet>& applets() const { return m_applets; }

protected:
    bool execute(const HttpRequest& request, HttpResponse& response) override;

private:
    void load(const QString& folder);
    QJsonObject link(const Applet& applet) const;
    bool send(const QString& base, const QString& rest, HttpResponse& response) const;

    QString m_root;
    QString m_path;
    QMap<QString, Applet> m_applets;
};
