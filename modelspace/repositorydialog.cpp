/*
 * Lets the user pick files on a repository's web page inside a dialog and hands the choice back as
 * a list of strings. The constructor sets up the browser profile, the script bridge and the menu
 * of configured hosts; browseRepository then loads an address, at first the given one and later
 * whichever the menu selects. The page answers through the RepositoryBrowser object, whose signals
 * reach onApply and onCancel, and both act only if the page shown comes from the current address.
 * A timer repeats a load that has stopped moving. The page must be destroyed before the profile.
 */
#include "modelspace/repositorydialog.h"

#include "core/plugin/applicationconfig.h"
#include "core/types/corelog.h"
#include "modelspace/phspace.h"

#include <algorithm>

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// The page of the dialog: nothing of its own.
class ReporitoryPage : public QWebEnginePage {
public:
    ReporitoryPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
    ~ReporitoryPage() override = default;
};

// How long a load may go without a step before it is asked for again, first and at most.
constexpr int kFirstStallMs = 8000;
constexpr int kLastStallMs = 64000;

// Runs straight after the client script in one source text; the leading newline keeps it apart
// from that script's last line. The variable is global, so the page's scripts can use it, but it
// stays undefined until the channel has connected and called back.
const char kBinding[] = "\nvar RepositoryBrowser;\n"
                        "new QWebChannel(qt.webChannelTransport, function(channel) {"
                        " RepositoryBrowser = channel.objects.RepositoryBrowser; });\n";

// Compares scheme, host and port and ignores path and query. A missing port is filled in as 443
// for https and 80 for the rest, so https without a port equals https with port 443, while http
// and https on one host differ.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                                                                           == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

JsRepositoryBrowser::JsRepositoryBrowser(QObject* parent) : QObject(parent) {}
JsRepositoryBrowser::~JsRepositoryBrowser() = default;

RepositoryDialog::RepositoryDialog(QWidget* parent, const QString& title, const QString& address, const QString& mode,
                                   const QString& root, const QString& path, const QString& filter)
    : QDialog(parent), m_mode(mode), m_root(root), m_path(path), m_filter(filter)
{
    qRegisterMetaType<RepositoryItem>("RepositoryDialog::RepositoryItem");
    setObjectName(QStringLiteral("RepositoryDialog"));
    resize(694, 613);
    setSizeGripEnabled(true);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* row = new QHBoxLayout(frame);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(tr("Address"), frame);
    m_label->setObjectName(QStringLiteral("labelAddress"));
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setFrameShape(QFrame::NoFrame);
    m_label->setMargin(0);
    m_label->setIndent(5);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_label->setTextFormat(Qt::RichText);
    row->addWidget(m_label);
    m_button = new QToolButton(frame);
    m_button->setObjectName(QStringLiteral("buttonRepository"));
    m_button->setIcon(QIcon(QStringLiteral(":/Resources/globe-share.png")));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setAutoRaise(true);
    row->addWidget(m_button);
    grid->addWidget(frame, 0, 0);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setFixedHeight(3);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: rgb(255, 255, 255); }"
                                             "QProgressBar::chunk { background: rgb(0, 85, 255); }"));
    grid->addWidget(m_progress, 1, 0);
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("webView"));
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(m_view, 2, 0);
    setWindowTitle(title);

    // Brought to a form with a scheme so that it can be compared with the host addresses below.
    const QString normalised = phm::Space::withHttpScheme(address);
    QString currentName;
    const QMap<QString, QVariant> hosts = ApplicationConfig::repositoryHosts();
    if (!hosts.isEmpty()) {
        m_menu = new QMenu(this);
        for (auto it = hosts.cbegin(); it != hosts.cend(); ++it) {
            const QString hostAddress = phm::Space::getAddressRepositoryServer(it.value().toString());
            auto* action = m_menu->addAction(QStringLiteral("%1 (%2)").arg(it.key(), hostAddress));
            // The action carries its name and address; onRepositoryTriggered reads them back from
            // there.
            action->setData(QVariant::fromValue(RepositoryItem{it.key(), hostAddress}));
            action->setCheckable(true);
            // An address that matches no configured host leaves the name empty. If two entries
            // share the address, both are checked and the later key gives the name.
            if (hostAddress.compare(normalised, Qt::CaseInsensitive) == 0) {
                action->setChecked(true);
                currentName = it.key();
            }
            connect(action, &QAction::triggered, this, &RepositoryDialog::onRepositoryTriggered);
        }
        m_button->setMenu(m_menu);
    } else {
        m_button->hide();
    }
    connect(m_button, &QToolButton::clicked, m_button, &QToolButton::showMenu);

    m_profile = new QWebEngineProfile(QStringLiteral("MyWebChannelProfile"), this);
    // A named profile keeps data on disk by default; these settings turn off the HTTP cache and
    // stored cookies.
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->clearHttpCache();
    // Qt WebChannel's own client script, as Qt publishes it.
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (client.open(QIODevice::ReadOnly)) {
        QWebEngineScript script;
        script.setSourceCode(QString::fromUtf8(client.readAll()) + QLatin1String(kBinding));
        script.setName(QStringLiteral("repositorydialog_qwebchannel.js"));
        // The main world is the one the page's own scripts run in, and the channel is attached to
        // the same world below. In another world the page could not see the variable, nor this
        // script the transport.
        script.setWorldId(QWebEngineScript::MainWorld);
        // Runs before the page's own scripts, so these find the variable already declared.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setRunsOnSubFrames(false);
        m_profile->scripts()->insert(script);
    } else {
        // The failure is only logged: the dialog still opens and loads the page, without this
        // script.
        ulvoCritical("RepositoryDialog::RepositoryDialog") << "Couldn't open qwebchannel.js file:" << client.errorString();
    }
    // The view is the page's parent, and the page in turn owns the channel and the channel the
    // bridge. Deleting the view therefore removes the whole chain, which the destructor relies on.
    auto* page = new ReporitoryPage(m_profile, m_view);
    m_view->setPage(page);
    auto* channel = new QWebChannel(page);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    auto* bridge = new JsRepositoryBrowser(channel);
    connect(bridge, &JsRepositoryBrowser::signalApply, this, &RepositoryDialog::onApply);
    connect(bridge, &JsRepositoryBrowser::signalCancel, this, &RepositoryDialog::onCancel);
    // The name must match the one kBinding looks up, and the object must be registered before the
    // page connects to the channel.
    channel->registerObject(QStringLiteral("RepositoryBrowser"), bridge);
    connect(m_view, &QWebEngineView::loadStarted, m_progress, &QWidget::show);
    connect(m_view, &QWebEngineView::loadFinished, m_progress, &QWidget::hide);
    connect(m_view, &QWebEngineView::loadProgress, m_progress, &QProgressBar::setValue);
    // Qt WebEngine clears the new profile's HTTP cache in the background and then renews the
    // profile's network context; a load started before that happens (under load, the dialog's
    // first) has its request cancelled there and never finishes, nor fails. A load that has made
    // no step for a while is asked for again: a page's request does no more than show it.
    m_stall = new QTimer(this);
    m_stall->setSingleShot(true);
    m_stall->setInterval(kFirstStallMs);
    connect(m_stall, &QTimer::timeout, this, &RepositoryDialog::onLoadStalled);
    // Progress only prolongs a wait that is already running. Loads the user starts by following
    // links in the page do not arm the timer.
    connect(m_view, &QWebEngineView::loadProgress, this, [this] {
        if (m_stall->isActive())
            m_stall->start();
    });
    // Success and failure both end the watch. The interval goes back to its first value, so that a
    // wait lengthened by repeats is not passed on.
    connect(m_view, &QWebEngineView::loadFinished, this, [this] {
        m_stall->stop();
        m_stall->setInterval(kFirstStallMs);
    });

    // Comes last because it uses the label, the view and the stall timer.
    browseRepository(currentName, normalised);
}

RepositoryDialog::~RepositoryDialog()
{
    // The page before the profile it uses.
    delete m_view;
    m_view = nullptr;
}

QUrl RepositoryDialog::pageUrl(const QString& address) const
{
    // Encoding each value keeps its characters from being read as URL syntax: root "a&b" and path
    // "x/y" become root=a%26b and path=x%2Fy.
    auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // All five values go into one arg call, which replaces the markers in a single pass. With
    // chained calls a "%26" inside an encoded value could be taken for a marker itself.
    const QString text = QStringLiteral("%1/%2?root=%3&path=%4&filter=%5")
                             .arg(address, QString::fromLatin1(QUrl::toPercentEncoding(m_mode)), encoded(m_root),
                                  encoded(m_path), encoded(m_filter));
    return QUrl(text, QUrl::TolerantMode);
}

void RepositoryDialog::browseRepository(const QString& name, const QString& address)
{
    // Set before the load starts, so from here on answers are judged by the new address, even
    // while the old page is still on screen.
    m_currentAddress = address;
    // The label renders rich text, so name and address are escaped to appear literally.
    m_label->setText(QStringLiteral("%1: <b>%2</b>").arg(name.toHtmlEscaped(), address.toHtmlEscaped()));
    if (address.isEmpty()) {
        // No repository: nothing to open.
        m_loading.clear();
        // Together with the cleared URL this keeps onLoadStalled from bringing the previous
        // repository back.
        m_stall->stop();
        m_view->setHtml(QString());
        return;
    }
    const QUrl url = pageUrl(address);
    qInfo() << "Open repository url:" << url.toString();
    m_loading = url;
    m_stall->setInterval(kFirstStallMs);
    // Started ahead of the load, because progress restarts only an active timer.
    m_stall->start();
    m_view->load(url);
}

void RepositoryDialog::onLoadStalled()
{
    if (m_loading.isEmpty())
        return;
    ulvoWarning("RepositoryDialog::onLoadStalled") << "the repository page made no step for" << m_stall->interval() / 1000
                                                 << "s; asked again:" << m_loading.toString();
    // The wait doubles with each repeat: 8, 16, 32 and then 64 seconds, where it stays. The log
    // line above reads the interval first and so names the wait that has just passed.
    m_stall->setInterval(std::min(m_stall->interval() * 2, kLastStallMs));
    m_stall->start();
    m_view->load(m_loading);
}

bool RepositoryDialog::fromRepository() const
{
    // Looks at the URL the page has now, not the one asked for, so a redirect or link to another
    // host makes this false. Without a current address it is false as well.
    return m_view && m_view->page() && !m_currentAddress.isEmpty()
           && sameOrigin(m_view->page()->url(), QUrl(m_currentAddress));
}

void RepositoryDialog::onRepositoryTriggered()
{
    // Works only as a slot of a menu action; called directly there is no sender and nothing
    // happens.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const RepositoryItem item = action->data().value<RepositoryItem>();
    // A checkable action flips its own mark when clicked, so choosing the current repository again
    // would uncheck it. Setting every mark from the address puts that right and clears the
    // previous choice.
    if (m_menu)
        for (QAction* other : m_menu->actions())
            other->setChecked(other->data().value<RepositoryItem>().address.compare(item.address, Qt::CaseInsensitive) == 0);
    // A list taken from one repository must not remain when another is opened.
    files.clear();
    browseRepository(item.name, item.address);
}

void RepositoryDialog::onApply(const QString& text)
{
    if (!fromRepository()) {
        ulvoWarning("RepositoryDialog::onApply") << "an answer of a page outside the repository was ignored:"
                                                 << (m_view && m_view->page() ? m_view->page()->url().toString() : QString());
        return;
    }
    // One entry per line, empty ones included: "a", "b" and a closing newline give three entries,
    // the last empty, and an empty answer gives one empty entry. The list is filled before accept
    // so that it is ready when the dialog returns.
    files = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    accept();
}

void RepositoryDialog::onCancel()
{
    // A page from elsewhere cannot close the dialog either; the window's own close button does not
    // pass through here.
    if (!fromRepository())
        return;
    reject();
}
