#pragma once
// SettingController (route "setting"): the settings page and the server's information pages.
// Index, Config and States answer only the loopback address; saving a configuration (POST Config)
// needs in addition an account allowed to write (Controller::mayWrite) and a body that is a JSON
// object; it replaces "web.json" through a temporary file and restarts the server. Main, Core,
// Help, ViewLinks and Theme answer everyone. The actions run on the connection threads and only
// read what the start sequence fixed.
#include "web/controller.h"

class StartUp;

class HTTPGATE_API SettingController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "Настройки веб-сервера")
public:
    explicit SettingController(StartUp* startUp);

    Q_INVOKABLE void Index(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void Config(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void States(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void Main(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void Core(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void Help(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void ViewLinks(HttpRequest& request, HttpResponse& response);
    Q_INVOKABLE void Theme(HttpRequest& request, HttpResponse& response, QString arg);

    // The action descriptions of one controller (as Help lists them).
    static QJsonObject describe(const Controller* controller);
    static bool isLoopback(const HttpRequest& request);

private:
    QJsonArray viewLinks(const HttpRequest& request) const;
    QJsonArray help() const;
    QJsonArray plugins() const;
    QJsonArray themes() const;

    StartUp* m_startUp;
};
