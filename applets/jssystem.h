#pragma once
// JsSystem: the page's "System" object (window.System): screen geometry, listings of folders,
// text files and a file-open dialog, every path relative to the applet's own folder.
//
//     System.readFile("data/plan.txt", "Windows-1251", text => ...);
//     System.writeFile("data/plan.txt", text);            // true when written
//     System.getListFiles("", ["*.json"], files => ...);  // [{"name","size","modified","created"}]
//
// Paths stay inside the applet folder: a path with a ".." segment, an absolute path, or one
// that leads out through a symbolic link names nothing (empty answers, false). Files are
// replaced whole (a temporary file renamed over the old one), so a crash leaves the old text or
// the new one. Reads and writes are bounded by the "maxFileBytes" property (16 MiB by default):
// a larger file reads as an empty text, a larger text is not written.
//
// GUI thread only; no call raises an error towards the page and nothing is traced.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class JsSystem : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 maxFileBytes READ maxFileBytes WRITE setMaxFileBytes)
public:
    static constexpr qint64 kDefaultMaxFileBytes = 16 * 1024 * 1024;

    explicit JsSystem(QObject* parent = nullptr);

    // The applet folder, the base of every relative path (the manifest's "path"). Set by the
    // window from its applet object once the manifest is read; empty: every path names nothing.
    void setAppletFolder(const QString& folder) { m_folder = folder; }
    QString appletFolder() const { return m_folder; }
    qint64 maxFileBytes() const { return m_maxBytes; }
    void setMaxFileBytes(qint64 bytes) { m_maxBytes = bytes; }

    Q_INVOKABLE QVariantList desktopScreens() const;
    Q_INVOKABLE int desktopScreenCount() const;
    Q_INVOKABLE QVariantMap desktopScreenGeometry(int i) const;
    Q_INVOKABLE QVariantList getListFiles(const QString& path, const QStringList& filter = QStringList()) const;
    Q_INVOKABLE QStringList getListFolders(const QString& path) const;
    Q_INVOKABLE QString readFile(const QString& name, const QString& codec = QString()) const;
    Q_INVOKABLE bool writeFile(const QString& name, const QString& text, const QString& codec = QString()) const;
    Q_INVOKABLE QString openFileDialog(const QString& dir, const QString& filte) const;

    // The link-resolved absolute path of `relative` below the applet folder, empty when it would
    // leave it (or there is no folder). A path that does not exist yet is judged by its nearest
    // existing folder.
    QString confined(const QString& relative) const;

private:
    QString m_folder;
    qint64 m_maxBytes = kDefaultMaxFileBytes;
};
