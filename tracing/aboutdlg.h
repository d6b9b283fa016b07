#pragma once
// The viewer's about box (GUI thread, modal): the viewer's name and version and two links, one
// to the service's web site and one to its mailbox. The site's host is the string value
// "ServerHost" of HKEY_CURRENT_USER "SOFTWARE\Ulvo" (the deployment's default when the value is
// missing). A link opens its target with the desktop's program on a worker thread, so the box
// never waits for it.
#include <QDialog>
#include <QLabel>

#include <functional>

namespace traceulvo {

// A label drawn as a link that opens its target when clicked (or on Enter or Space).
class HyperLink final : public QLabel {
    Q_OBJECT
public:
    HyperLink(const QString& label, const QString& target, QWidget* parent = nullptr);

    const QString& target() const { return m_target; }
    bool visited() const { return m_visited; }
    // Opens the target on a worker thread and marks the link visited.
    void navigate();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void render();

    QString m_label;
    QString m_target;
    bool m_visited = false;
};

class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The host named by "ServerHost", or the deployment's default when the value is missing.
    static QString serviceHost();
    static QString defaultHost();
    static QString mailbox();

    HyperLink* siteLink() const { return m_site; }
    HyperLink* mailLink() const { return m_mail; }
    // Every text of the box, top to bottom (links by their labels).
    QStringList texts() const;

private:
    HyperLink* m_site;
    HyperLink* m_mail;
};

// Opens link targets in place of the desktop (tests); empty restores the desktop. Answers the
// previous opener.
using LinkOpener = std::function<void(const QString& target)>;
LinkOpener setLinkOpener(LinkOpener opener);

} // namespace traceulvo
