#pragma once
// RepositoryDialog: the repository's own web pages ("openDlg", "saveDlg" below the repository's
// "/repositorydesktop" address) in a modal dialog. The page answers through the object
// "RepositoryBrowser" of a web channel: apply(text) ends the dialog Accepted with one entry per
// line of the text in `files` (openDlg: addresses of packed model files; saveDlg: the path to store
// the model under), cancel() ends it Rejected. Only a page of the repository now shown (the same
// scheme, host and port) is heard; the query values (root, path, filter) are percent-encoded.
// A menu offers the repository hosts of the application settings.
//
// Qt WebEngine: the application needs Qt::AA_ShareOpenGLContexts before its QApplication, and an
// X server (it cannot start under "offscreen"). GUI thread only.
#include "modelspace/schemespace_api.h"

#include <QDialog>
#include <QMetaType>
#include <QStringList>
#include <QUrl>

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;

class SCHEMESPACE_API RepositoryDialog : public QDialog {
    Q_OBJECT
public:
    struct RepositoryItem {
        QString name;
        QString address;
    };

    RepositoryDialog(QWidget* parent, const QString& title, const QString& address, const QString& mode,
                     const QString& root, const QString& path, const QString& filter);
    ~RepositoryDialog() override;

    // The page's answer, one entry per line (empty lines kept); empty until it answers.
    QStringList files;

    QString currentAddress() const { return m_currentAddress; }
    // The address of the page for a repository address (the query percent-encoded).
    QUrl pageUrl(const QString& address) const;
    void browseRepository(const QString& name, const QString& address);

    QWebEngineView* webView() const { return m_view; }
    QToolButton* repositoryButton() const { return m_button; }
    QLabel* addressLabel() const { return m_label; }

private:
    void onRepositoryTriggered();
    void onApply(const QString& text);
    void onCancel();
    // The page that called belongs to the repository shown.
    bool fromRepository() const;
    // Asks for the page shown again when its load has made no step for a while (see the
    // constructor); each time the wait doubles.
    void onLoadStalled();

    QString m_mode;
    QString m_root;
    QString m_path;
    QString m_filter;
    QString m_currentAddress;
    QLabel* m_label = nullptr;
    QToolButton* m_button = nullptr;
    QProgressBar* m_progress = nullptr;
    QWebEngineView* m_view = nullptr;
    QMenu* m_menu = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    QTimer* m_stall = nullptr;
    QUrl m_loading;
};

Q_DECLARE_METATYPE(RepositoryDialog::RepositoryItem)

// The object the repository's page sees as "RepositoryBrowser".
class SCHEMESPACE_API JsRepositoryBrowser : public QObject {
    Q_OBJECT
public:
    explicit JsRepositoryBrowser(QObject* parent);
    ~JsRepositoryBrowser() override;

    Q_INVOKABLE void apply(const QString& files) { emit signalApply(files); }
    Q_INVOKABLE void cancel() { emit signalCancel(); }

signals:
    void signalApply(QString files);
    void signalCancel();
};
