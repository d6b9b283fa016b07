#pragma once
// Applet manifests: an applet is a folder (its name is the applet's name) holding "manifest.json",
// its pages and its other files, found in the project applets folder before the system applets
// folder. These are the operations on manifests that the applet's script object and window use:
//
//     applets::Folders folders{projectApplets, systemApplets};
//     QJsonObject manifest = applets::readManifest("trends", folders);    // {} when not found
//     applets::applyWindow(window, manifest.value("window").toObject());
//     InjectionMap scripts = applets::injectionOf(manifest.value("injection"));
//     for (const applets::Script& s : applets::scriptsFor(address, scripts, folder)) ...
//
// Keys, all optional: "name", "description", "version", "author" {"name","contact"}, "icon",
// "main" (default "index.html"), "window" (geometry and frame), "injection" (a ";" list of script
// files for every page, or pattern -> list), "settings", "enumerable" (default true),
// "allowInWeb". The host adds "path" (the folder, native separators, trailing separator) and, in
// listings, "applet" (the folder name on disk; "path" then in '/' form without the separator).
// A value of the wrong JSON type is ignored key by key.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <Qt>

class QMainWindow;

namespace applets {

// The two places applets live in; the project folder is searched first.
struct Folders {
    QString project;
    QString system;
};

// The folder of an option ("root" below the application folder, "path" below the project
// folder): "/x" and "x" both resolve below `base`; empty stays empty.
QString resolveFolderOption(const QString& option, const QString& base);

// `name` is an applet name or an absolute folder. The manifest object with "path" added; {}
// when the folder or its "manifest.json" is missing. A manifest that does not parse gives an
// object holding only "path". An applet name with a path separator, or "." or "..", names no
// applet.
QJsonObject readManifest(const QString& name, const Folders& folders);

// Every applet of both folders whose manifest reads and is not "enumerable": false, as variant
// maps with "applet" and "path", sorted by lower-case name; a project applet hides a system
// applet of the same name in any letter case.
QVariantList listApplets(const Folders& folders);

// Applies the "window" keys in their order: width, height, minWidth, minHeight, maxWidth,
// maxHeight, positionX, positionY, state, menu, statusbar, header.
void applyWindow(QMainWindow& window, const QJsonObject& keys);

// Window states by the names of Qt's flags joined by "|" ("WindowMaximized|WindowActive"); a
// text that names no flag, or an unknown name, gives nothing (`ok` false).
Qt::WindowStates windowStatesFromText(const QString& text, bool* ok = nullptr);
// The names of the set flags joined by "|"; "WindowNoState" when none.
QString windowStatesText(Qt::WindowStates states);

// Pattern over page addresses -> the ";" list of script files.
using InjectionMap = QMap<QString, QString>;
// A string applies to every address (pattern ".*"); an object maps each pattern to its list (a
// value that is no string lists nothing); anything else injects nothing.
InjectionMap injectionOf(const QJsonValue& value);

struct Script {
    QString name;   // the file name as the manifest gives it
    QString source; // UTF-8 text of the file
};
// The scripts the map selects for `address` (patterns matched anywhere, case ignored), in
// pattern order, each file read from below `folder` (files that do not open, or lie outside the
// folder, are skipped). A name that appears twice is taken once.
QList<Script> scriptsFor(const QString& address, const InjectionMap& map, const QString& folder);

// The about box's HTML: title, description, version, author; "manifest file failure!" for an
// empty manifest.
QString aboutText(const QJsonObject& manifest, const QString& title);

// The start page: "main" as a string, else "index.html".
QString mainPage(const QJsonObject& manifest);

} // namespace applets
