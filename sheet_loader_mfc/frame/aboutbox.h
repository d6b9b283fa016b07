#pragma once
// The loader's about box ("о Системе \"SheetLoader\"...."): the program's name and version, and
// two links, one to the service's web site and one to its mailbox (GUI thread, modal).
//
// The site's host is the string value "ServerHost" of HKEY_CURRENT_USER "SOFTWARE\Ulvo", read
// only (a missing key is not created). It must be a plain host name: a value with a scheme, a
// path, a user, a port or blanks, or an empty one, is not linked to, so nothing the registry says
// can open anything but an http address of a host. Without the value the site is the
// deployment's default host. Links open through QDesktopServices.
#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;

namespace sheetloader {

struct AboutLinks {
    QUrl site; // empty: no site link
    QUrl mail; // empty: no mailbox link

    static AboutLinks read();
    // An http address of a plain host name, empty for anything else.
    static QUrl siteOf(const QString& host);
    static QString defaultHost();
    static QString mailbox();
};

// Where a link goes instead of QDesktopServices (tests); empty restores it. Answers the previous.
using LinkOpener = std::function<void(const QUrl&)>;
LinkOpener setAboutLinkOpener(LinkOpener opener);

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* parent = nullptr);
    ~AboutBox() override;

    const AboutLinks& links() const { return m_links; }
    QLabel* siteLink() const { return m_site; }
    QLabel* mailLink() const { return m_mail; }

private:
    AboutLinks m_links;
    QLabel* m_site;
    QLabel* m_mail;
};

// Shows the about box on the GUI thread while the calling device thread serves its messages
// (directly on the GUI thread). False when no box could be shown.
bool showAboutBox();

} // namespace sheetloader
