#include "applets/appletmanifest.h"

#include "web/controllers/pathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>

namespace applets {

namespace {

// Manifests and injected scripts are small texts; a larger file is not one.
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;

bool isAppletName(const QString& name)
{
    return webpaths::isPlainName(name);
}

QByteArray readBounded(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly) && file.size() <= kMaxManifestBytes;
    return *ok ? file.read(kMaxManifestBytes) : QByteArray();
}

// A whole number from a JSON number; a fraction counts as 0 (as the value's toInt does).
bool wholeNumber(const QJsonObject& keys, const char* key, int* value)
{
    const QJsonValue v = keys.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    *value = v.toInt(0);
    return true;
}

} // namespace

QString resolveFolderOption(const QString& option, const QString& base)
{
    if (option.isEmpty())
        return QString();
    QString folder = option;
    if (folder.startsWith(QLatin1Char('/')))
        folder = base + folder;
    if (QDir::isRelativePath(folder))
        folder = base + QLatin1Char('/') + folder;
    return QDir(folder).absolutePath();
}

QJsonObject readManifest(const QString& name, const Folders& folders)
{
    QString folder;
    if (QDir::isAbsolutePath(name)) {
        folder = name;
    } else {
        if (!isAppletName(name))
            return {};
        folder = folders.project + QLatin1Char('/') + name;
        if (!QFileInfo(folder).isDir()) {
            folder = folders.system + QLatin1Char('/') + name;
            if (!QFileInfo(folder).isDir())
                return {};
        }
    }
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    bool ok = false;
    const QByteArray text = readBounded(folder + QStringLiteral("manifest.json"), &ok);
    if (!ok)
        return {};
    QJsonObject manifest = QJsonDocument::fromJson(text).object();
    manifest.insert(QStringLiteral("path"), folder);
    return manifest;
}

QVariantList listApplets(const Folders& folders)
{
    QMap<QString, QVariantMap> found;
    for (const QString& root : {folders.project, folders.system}) {
        const QDir dir(root);
        if (root.isEmpty() || !dir.exists())
            continue;
        for (const QString& n : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString path = dir.absoluteFilePath(n);
            QJsonObject manifest = readManifest(path, folders);
            if (manifest.isEmpty() || manifest.value(QStringLiteral("enumerable")).toBool(true) == false)
                continue;
            const QString key = n.toLower();
            if (found.contains(key))
                continue;
            manifest.insert(QStringLiteral("applet"), n);
            manifest.insert(QStringLiteral("path"), QDir::fromNativeSeparators(path));
            found.insert(key, manifest.toVariantMap());
        }
    }
    QVariantList list;
    for (const QVariantMap& m : qAsConst(found))
        list.append(m);
    return list;
}

Qt::WindowStates windowStatesFromText(const QString& text, bool* ok)
{
    const QMetaEnum names = QMetaEnum::fromType<Qt::WindowState>();
    bool valid = false;
    const int value = names.keysToValue(text.toLatin1().constData(), &valid);
    // A text that names no flag converts to -1, which would set every flag: it sets none.
    valid = valid && value != -1;
    if (ok)
        *ok = valid;
    return valid ? Qt::WindowStates(value) : Qt::WindowStates();
}

QString windowStatesText(Qt::WindowStates states)
{
    if (states == Qt::WindowNoState)
        return QStringLiteral("WindowNoState");
    return QString::fromLatin1(QMetaEnum::fromType<Qt::WindowState>().valueToKeys(int(states)));
}

void applyWindow(QMainWindow& window, const QJsonObject& keys)
{
    int v = 0;
    if (wholeNumber(keys, "width", &v))
        window.setFixedWidth(v);
    if (wholeNumber(keys, "height", &v))
        window.setFixedHeight(v);
    if (wholeNumber(keys, "minWidth", &v))
        window.setMinimumWidth(v);
    if (wholeNumber(keys, "minHeight", &v))
        window.setMinimumHeight(v);
    if (wholeNumber(keys, "maxWidth", &v))
        window.setMaximumWidth(v);
    if (wholeNumber(keys, "maxHeight", &v))
        window.setMaximumHeight(v);
    if (wholeNumber(keys, "positionX", &v))
        window.move(v, window.y());
    if (wholeNumber(keys, "positionY", &v))
        window.move(window.x(), v);
    const QJsonValue state = keys.value(QStringLiteral("state"));
    if (state.isString()) {
        bool ok = false;
        const Qt::WindowStates states = windowStatesFromText(state.toString(), &ok);
        if (ok)
            window.setWindowState(states);
    }
    if (keys.value(QStringLiteral("menu")) == QJsonValue(false))
        window.menuBar()->hide();
    if (keys.value(QStringLiteral("statusbar")) == QJsonValue(false))
        window.statusBar()->hide();
    if (keys.value(QStringLiteral("header")) == QJsonValue(false))
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

InjectionMap injectionOf(const QJsonValue& value)
{
    InjectionMap map;
    if (value.isString()) {
        map.insert(QStringLiteral(".*"), value.toString());
    } else if (value.isObject()) {
        const QJsonObject patterns = value.toObject();
        for (auto it = patterns.begin(); it != patterns.end(); ++it)
            map.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
    }
    return map;
}

QList<Script> scriptsFor(const QString& address, const InjectionMap& map, const QString& folder)
{
    QList<Script> scripts;
    QSet<QString> taken;
    const QString root = webpaths::canonicalFolder(folder);
    if (root.isEmpty())
        return scripts;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QRegularExpression pattern(it.key(), QRegularExpression::CaseInsensitiveOption);
        if (!pattern.isValid() || !pattern.match(address).hasMatch())
            continue;
        for (const QString& name : it.value().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (taken.contains(name) || webpaths::hasParentSegment(name) || QDir::isAbsolutePath(name))
                continue;
            const QString path = webpaths::confine(root + QLatin1Char('/') + webpaths::slashed(name), {root});
            bool ok = false;
            const QByteArray text = path.isEmpty() ? QByteArray() : readBounded(path, &ok);
            if (!ok)
                continue;
            taken.insert(name);
            scripts.append(Script{name, QString::fromUtf8(text)});
        }
    }
    return scripts;
}

QString aboutText(const QJsonObject& manifest, const QString& title)
{
    if (manifest.isEmpty())
        return QStringLiteral("manifest file failure!");
    // The manifest is the applet's own text: its description may carry markup of its own.
    QString text = QStringLiteral("<b>%1</b><p>%2<p><i> Версия :</i> %3")
                       .arg(title, manifest.value(QStringLiteral("description")).toString(),
                            manifest.value(QStringLiteral("version")).toString());
    const QJsonObject author = manifest.value(QStringLiteral("author")).toObject();
    if (!author.isEmpty())
        text += QStringLiteral("<br><i> Автор :</i> %1<br><i> Контакты :</i> <a href='mailto:%2'>%2</a>")
                    .arg(author.value(QStringLiteral("name")).toString(), author.value(QStringLiteral("contact")).toString());
    return text;
}

QString mainPage(const QJsonObject& manifest)
{
    const QJsonValue main = manifest.value(QStringLiteral("main"));
    return main.isString() ? main.toString() : QStringLiteral("index.html");
}

} // namespace applets
