#pragma once
// IServer: what a controller reaches of its server: the six web folders (each ends with "/"), the
// controller of a route and the session store. The start-up object implements it; every
// controller it makes gets it before it is configured.
#include "web/httpgate_api.h"

#include <QString>
#include <QStringList>

class Controller;
class HttpSessionStore;

class HTTPGATE_API IServer {
public:
    virtual ~IServer();

    // The first controller whose route equals `route` (letter case ignored); null when none.
    virtual Controller* controller(const QString& route) const = 0;
    virtual HttpSessionStore* sessionStore() const = 0;

    QString appWebFolder;
    QString appWwwFolder;
    QString appViewsFolder;
    QString prjWebFolder;
    QString prjWwwFolder;
    QString prjViewsFolder;
    // The TLS key and certificate files of the listener (never served).
    QStringList tlsFiles;
};

// The project folder of the environment (Windows-1251 decoded, forward slashes); empty while no
// project is set.
HTTPGATE_API QString environmentProjectFolder();
