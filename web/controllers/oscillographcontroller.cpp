/*
 * Serves its pages through the base class unchanged and adds only a folder made at start and an
 * entry for a list of links.
 */
#include "web/controllers/oscillographcontroller.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

OscillographController::OscillographController(QObject* parent)
    : FilesController(parent),
      m_title(QString::fromUtf8("Осциллограф")),
      m_description(QString::fromUtf8("Просмотр Графиков"))
{
}

OscillographController::~OscillographController() = default;

void OscillographController::start()
{
    FilesController::start();
    // Without a server, or with a route that isSafeRelative rejects, no folder is made.
    if (server() && Controller::isSafeRelative(route()))
        QDir().mkpath(server()->prjWwwFolder + route());
}

void OscillographController::appendViewLink(QJsonArray& links)
{
    // The path part of the url ends in "/", which execute answers with index.html.
    links.append(QJsonObject{{QStringLiteral("title"), m_title},
                             {QStringLiteral("url"), route() + QStringLiteral("/#")},
                             {QStringLiteral("description"), m_description},
                             {QStringLiteral("img"), QStringLiteral("img/oscillator.svg")}});
}
