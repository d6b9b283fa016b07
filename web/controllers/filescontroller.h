#pragma once
// FilesController: the pages of a web application from the www folders (project first, then
// application). The base of the oscilloscope and mimic-scheme controllers; not made on its own.
//
// A request that names an action of the controller runs it; any other is served as a file: a
// path ending in "/" gets "index.html", a last segment without an extension gets ".html", and a
// path with a ".." segment is answered 404 before the file system is touched.
#include "web/controller.h"

class HTTPGATE_API FilesController : public Controller {
    Q_OBJECT
public:
    explicit FilesController(QObject* parent = nullptr);
    ~FilesController() override;

protected:
    bool execute(const HttpRequest& request, HttpResponse& response) override;
};
