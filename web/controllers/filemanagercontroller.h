#pragma once
// FileManagerController: a file manager over HTTP (list volumes and folders, download, upload with
// backup copies, create folders, delete files, start programs), each action switched by a
// property; WebFolderController: the same confined to one root folder, with its own pages.
//
// What a browser reaches: the file manager only the folders of `roots` (default: the project
// folder), the virtual folder only its `root`. Every path, file name and upload key is outside
// input and is judged by its cleaned, link-resolved form (webpaths::confine); anything outside is
// refused before the file system is touched. Files the web server never serves (accounts, keys,
// logs, databases) are not downloaded either.
//
// Who may: the file manager needs an account of role `adminRole` ("admin") for every action, the
// pages and listings too, and for changes also an account the authentication controller allows to
// write. The virtual folder needs an account for reads and an account allowed to write for
// changes; starting a program needs the admin role there as well. Without an authentication
// controller in front there is no account and nothing is served.
//
// Answers: a wrong method is 405 "405 Method Not Allowed", a switched-off action 405 "Action not
// allowed", a path outside the roots 405 "Action not allowed", a missing account or role 403.
// Replaced files are written beside their target and renamed over it; a backup that fails leaves
// the target as it was.
//
// Threads: actions run on the connection handlers' threads, several at once; the settings are
// read-only once `start` has run.
#include "web/controller.h"

#include <QStringList>

class HTTPGATE_API FileManagerController : public Controller {
    Q_OBJECT
    Q_CLASSINFO("info", "Файловый менеджер. API и интерфейс пользователя для работы с файловой системой и файлами")
    Q_PROPERTY(bool allowRead MEMBER m_allowRead)
    Q_PROPERTY(bool allowWrite MEMBER m_allowWrite)
    Q_PROPERTY(bool allowDrive MEMBER m_allowDrive)
    Q_PROPERTY(bool allowDir MEMBER m_allowDir)
    Q_PROPERTY(bool allowExecute MEMBER m_allowExecute)
    Q_PROPERTY(bool allowViewLink MEMBER m_allowViewLink)
    Q_PROPERTY(QString title MEMBER m_title)
    Q_PROPERTY(QString description MEMBER m_description)
    Q_PROPERTY(QStringList roots MEMBER m_roots)
    Q_PROPERTY(QString adminRole MEMBER m_adminRole)
public:
    explicit FileManagerController(QObject* parent = nullptr);
    ~FileManagerController() override;

    void start() override;
    void appendViewLink(QJsonArray& links) override;

    Q_INVOKABLE virtual void index(HttpRequest& req, HttpResponse& resp);
    Q_INVOKABLE virtual void AddFolder(HttpRequest& req, HttpResponse& resp, QString path);
    Q_INVOKABLE virtual void Dir(HttpRequest& req, HttpResponse& resp, QString path, QString filter);
    Q_INVOKABLE virtual void Delete(HttpRequest& req, HttpResponse& resp, QString path, QString files, bool backup);
    Q_INVOKABLE virtual void Download(HttpRequest& req, HttpResponse& resp, QString file);
    Q_INVOKABLE virtual void Upload(HttpRequest& req, HttpResponse& resp, QString path, bool backup);
    Q_INVOKABLE virtual void Rename(HttpRequest& req, HttpResponse& resp, QString path, QString newname);
    Q_INVOKABLE virtual void SaveFile(HttpRequest& req, HttpResponse& resp, QString file, QString content, bool backup);
    Q_INVOKABLE virtual void OpenFile(HttpRequest& req, HttpResponse& resp, QString file);
    Q_INVOKABLE virtual void Run(HttpRequest& req, HttpResponse& resp, QString arg, QString par);
    Q_INVOKABLE virtual void Drive(HttpRequest& req, HttpResponse& resp);

    // A path from the browser as a file-system path (not yet confined).
    virtual QString resolvePath(const QString& path) const;
    // The canonical folders the controller reaches.
    virtual QStringList reachableRoots() const { return m_canonicalRoots; }

    // The backup copy of an existing file before it is replaced or deleted (see the file comment
    // of the implementation); true when nothing had to be copied or the copy was made.
    static bool backupCopy(const QString& file, const QString& stamp);

protected:
    enum class Access { Read, Write, Execute };
    // Whether the request's account may do this; answers 403 when not.
    virtual bool accountAllows(const HttpRequest& req, Access access) const;
    // Method, switch and account in this order; false when answered.
    bool admit(const HttpRequest& req, HttpResponse& resp, bool postOnly, bool allowed, Access access) const;
    // The confined form of a path argument; empty (and 405 answered) when it leaves the roots.
    QString confined(const QString& path, HttpResponse& resp) const;
    void storeUploads(HttpRequest& req, HttpResponse& resp, const QString& folder, bool backup) const;

    bool m_allowRead = false;
    bool m_allowWrite = false;
    bool m_allowDrive = true;
    bool m_allowDir = true;
    bool m_allowExecute = false;
    bool m_allowViewLink = false;
    QString m_title;
    QString m_description;
    QStringList m_roots;
    QString m_adminRole = QStringLiteral("admin");
    QStringList m_canonicalRoots;
};

class HTTPGATE_API WebFolderController : public FileManagerController {
    Q_OBJECT
    Q_CLASSINFO("info", "Виртуальный каталог")
    Q_PROPERTY(QString root MEMBER m_root)
public:
    explicit WebFolderController(QObject* parent = nullptr);
    ~WebFolderController() override;

    void start() override;
    // The root as `start` made it (ends with "/").
    QString rootFolder() const { return m_root; }

    void index(HttpRequest& req, HttpResponse& resp) override;
    Q_INVOKABLE void openDlg(HttpRequest& req, HttpResponse& resp);
    Q_INVOKABLE void saveDlg(HttpRequest& req, HttpResponse& resp);
    void Upload(HttpRequest& req, HttpResponse& resp, QString path, bool backup) override;
    void SaveFile(HttpRequest& req, HttpResponse& resp, QString file, QString content, bool backup) override;

    QString resolvePath(const QString& path) const override;
    QStringList reachableRoots() const override;

protected:
    bool accountAllows(const HttpRequest& req, Access access) const override;

private:
    QString m_root;
    QString m_canonicalRoot;
};
