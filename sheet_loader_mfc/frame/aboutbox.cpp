/*
 * Builds a modal dialog with two links and decides which addresses they may open. Construction
 * takes the host from readHost(), passes it through siteOf() and turns the resulting URLs into
 * labels with link(). A click goes to open(), which hands the URL to the installed opener or,
 * without one, to QDesktopServices. The opener is shared by the whole process under g_openerMutex
 * and is looked up at the click, so replacing it also affects a box already on screen.
 */
#include "sheet_loader_mfc/frame/aboutbox.h"

#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/aids/guicall_p.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace sheetloader {

namespace {

constexpr DWORD kMaxHost = 255;

std::mutex g_openerMutex;
LinkOpener& openerSlot()
{
    static LinkOpener opener;
    return opener;
}

// The opener is copied under the lock and called after its release, so an opener that calls
// setAboutLinkOpener() itself does not deadlock on the non-recursive mutex.
void open(const QUrl& url)
{
    LinkOpener opener;
    {
        std::lock_guard lock(g_openerMutex);
        opener = openerSlot();
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

// The string value, read only; none when the key or the value is missing or of another type.
std::optional<QString> readHost()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<QString> host;
    // Zero-filled and one byte longer than the size offered to the query, so the text ends even if
    // the stored string has no terminator. A 9-character host stored with its terminator comes
    // back with size 10, and strnlen stops at 9. Data above 256 bytes makes the query fail and
    // counts as no value.
    char buffer[kMaxHost + 2] = {};
    DWORD type = REG_NONE, size = kMaxHost + 1;
    if (RegQueryValueExA(key, "ServerHost", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ))
        host = cp1251::toQString(std::string_view(buffer, strnlen(buffer, std::min<DWORD>(size, kMaxHost))));
    RegCloseKey(key);
    return host;
}

QLabel* link(const QString& text, const QUrl& target)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    if (target.isEmpty()) {
        // Nothing to open: the text alone.
        label->setText(text.toHtmlEscaped());
        return label;
    }
    // The address is never markup: the label's own link is a placeholder and the target is kept.
    label->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()));
    label->setToolTip(target.toString().toHtmlEscaped());
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label is the connection's context, so the connection ends with it. The lambda holds its
    // own copy of the URL and ignores the placeholder href.
    QObject::connect(label, &QLabel::linkActivated, label, [target] { open(target); });
    return label;
}

} // namespace

LinkOpener setAboutLinkOpener(LinkOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    return std::exchange(openerSlot(), std::move(opener));
}

QString AboutLinks::defaultHost() { return QStringLiteral("localhost"); }

QString AboutLinks::mailbox() { return QStringLiteral("support@localhost"); }

// Refuses a bad value instead of trimming it: "host:8080" and "user@host" both give an empty URL,
// and so does an IPv6 literal because of its colons.
QUrl AboutLinks::siteOf(const QString& host)
{
    static const QString forbidden = QStringLiteral("/\\@?#: \t");
    if (host.isEmpty())
        return QUrl();
    for (const QChar c : host)
        if (forbidden.contains(c) || c.isSpace() || c.category() == QChar::Other_Control)
            return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    return url;
}

AboutLinks AboutLinks::read()
{
    AboutLinks links;
    const std::optional<QString> stored = readHost();
    // The default applies only when readHost() gives nothing. A stored empty or refused value
    // yields an empty URL, which link() shows as plain text.
    links.site = siteOf(stored ? *stored : defaultHost());
    links.mail = QUrl(QStringLiteral("mailto:") + mailbox());
    return links;
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent), m_links(AboutLinks::read())
{
    setWindowTitle(QStringLiteral("о Системе \"SheetLoader\"...."));
    auto plain = [](const QString& text) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return label;
    };
    auto* frame = new QGroupBox;
    auto* texts = new QVBoxLayout(frame);
    auto* name = plain(QStringLiteral("Загрузчик таблиц SheetLoader v2.0"));
    name->setAlignment(Qt::AlignHCenter);
    texts->addWidget(name);
    texts->addWidget(plain(QStringLiteral("Замечания по поводу обнаруженных в программе ошибок, своё мнение и советы просим складывать в")));
    m_site = link(QStringLiteral("Веб-сайт службы"), m_links.site);
    m_mail = link(QStringLiteral("почтовый ящик"), m_links.mail);
    auto* links = new QHBoxLayout;
    links->addWidget(m_site);
    links->addWidget(m_mail);
    links->addStretch();
    texts->addLayout(links);
    texts->addWidget(plain(QStringLiteral("Мы будем благодарны любым Вашим замечаниям!")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(buttons);
}

AboutBox::~AboutBox() = default;

bool showAboutBox()
{
    if (!deviceaids::detail::hasWidgetApplication())
        return false;
    return deviceaids::detail::runOnGuiModal(
        [] {
            AboutBox box(QApplication::activeWindow());
            box.exec();
        },
        [] {
            // The cast leaves any other active modal dialog alone; reject() ends the exec() of the
            // first callable, whose box is then destroyed on its own stack.
            if (auto* box = dynamic_cast<AboutBox*>(QApplication::activeModalWidget()))
                box->reject();
        });
}

} // namespace sheetloader
