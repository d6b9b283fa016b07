#pragma once
// RepositoryController: receives uploaded files (built in, route "repository"). Model files go to
// "repository/" of the project web folder; mimic-scheme files ("Mnemoscheme..." keys, with
// "Mnemoscheme4" standing for the folder "hmi") go to the project www folder, and the last scheme
// XML among them is handed to the mimic-scheme controller of the route "hmi" for publishing.
//
// Uploads are outside input: a key has its "\" turned into "/" first (the model space sends
// "Mnemoscheme4\plan.xml"); a key with a ".." segment, an absolute key or one whose resolved
// target leaves its folder is not written. Each file is written beside its target and renamed
// over it. Only an account allowed to write may upload (the model space, which sends no
// credentials, comes in through the automatic login of its address); others get 403.
#include "web/controller.h"

class HTTPGATE_API RepositoryController : public Controller {
    Q_OBJECT
public:
    explicit RepositoryController(ulvo::ITracePage* startUpPage = nullptr, QObject* parent = nullptr);
    ~RepositoryController() override;

    Q_INVOKABLE void upload(HttpRequest& req, HttpResponse& resp);
};
