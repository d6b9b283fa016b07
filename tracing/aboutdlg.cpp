#include "tracing/aboutdlg.h"

#include "platform/mfc/qcodepage.h"
#include "platform/win/shell.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#ifndef TRACEULVO_SERVICE_HOST
#define TRACEULVO_SERVICE_HOST "localhost"
#endif
#ifndef TRACEULVO_SERVICE_MAILBOX
#define TRACEULVO_SERVICE_MAILBOX "support@localhost"
#endif

namespace traceulvo {
namespace {

constexpr DWORD kMaxHostLength = 256;

std::mutex g_openerMutex;
// Built on first use. The reference may be touched only while g_openerMutex is held, as both
// callers do.
LinkOpener& openerSlot()
{
    static LinkOpener opener;
    return opener;
}

void openTarget(const QString& target)
{
    // The opener is copied under the lock and run after the lock is given back, so a slow opener
    // holds up nobody and one that calls setLinkOpener() itself does not deadlock.
    LinkOpener opener;
    {
        std::lock_guard lock(g_openerMutex);
        opener = openerSlot();
    }
    if (opener)
        opener(target);
    else
        win::shellOpen(target.toStdString());
}

} // namespace

// A link already queued looks the opener up when its task runs, so it may still get the new one.
LinkOpener setLinkOpener(LinkOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    return std::exchange(openerSlot(), std::move(opener));
}

// ---- link

HyperLink::HyperLink(const QString& label, const QString& target, QWidget* parent)
    : QLabel(parent), m_label(label), m_target(target)
{
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The target may come from the registry: it is shown as text, never as markup.
    setToolTip(QStringLiteral("<qt><nobr>%1</nobr></qt>").arg(m_target.toHtmlEscaped()));
    // The link's own address is a placeholder: what opens is m_target, never the markup.
    connect(this, &QLabel::linkActivated, this, [this] { navigate(); });
    render();
}

// The colour is part of the markup, so this must run after each change of m_visited.
void HyperLink::render()
{
    const QString colour = m_visited ? QStringLiteral("#800080") : QStringLiteral("#0000ff");
    setText(QStringLiteral("<a href=\"#\" style=\"color:%1\">%2</a>").arg(colour, m_label.toHtmlEscaped()));
}

void HyperLink::navigate()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The task takes its own copy of the target, since the label may be gone before a pool thread
    // runs it.
    const QString target = m_target;
    QThreadPool::globalInstance()->start([target] { openTarget(target); });
    // Visited means asked for: whether the target really opened is not reported back here.
    m_visited = true;
    render();
    QApplication::restoreOverrideCursor();
}

void HyperLink::keyPressEvent(QKeyEvent* event)
{
    // Accepted here, Enter does not travel on to the dialog, where it would press the OK button
    // and close the box.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        navigate();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

// ---- dialog

QString AboutDialog::serviceHost()
{
    // The default stays the answer when the key cannot be opened, or the value is missing, is not
    // a string or fails to read.
    QString host = defaultHost();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Ulvo", 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return host;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query asks only for the type and the byte count, which sizes the buffer for the
    // second. A stored "srv" with its terminator gives size 4, and strnlen cuts that to 3. An
    // empty string gives an empty host, not the default.
    if (RegQueryValueExA(key, "ServerHost", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string buffer(size, '\0');
        if (RegQueryValueExA(key, "ServerHost", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS) {
            // Up to the terminator, and at most 256 characters.
            buffer.resize(std::min<std::size_t>(strnlen(buffer.data(), size), kMaxHostLength));
            host = cp1251::toQString(buffer);
        }
    }
    RegCloseKey(key);
    return host;
}

QString AboutDialog::defaultHost() { return QStringLiteral(TRACEULVO_SERVICE_HOST); }

QString AboutDialog::mailbox() { return QStringLiteral(TRACEULVO_SERVICE_MAILBOX); }

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QString::fromUtf8("о Трассировщике..."));
    setModal(true);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QIcon(QStringLiteral(":/traceulvo/viewer.png")).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto plain = [](const QString& text, const char* name) {
        auto* label = new QLabel(text);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return label;
    };
    auto* frame = new QGroupBox;
    auto* texts = new QVBoxLayout(frame);
    texts->addWidget(plain(QString::fromUtf8("Трассировщик версия 5.4.0"), "version"));
    texts->addWidget(plain(QString::fromUtf8("Замечания по поводу обнаруженных в программе ошибок, своё мнение и "
                                             "советы просим складывать в"),
                           "remarks"));
    m_site = new HyperLink(QString::fromUtf8("Веб-сайт службы"), QStringLiteral("http://") + serviceHost());
    m_site->setObjectName(QStringLiteral("link1000"));
    m_mail = new HyperLink(QString::fromUtf8("почтовый ящик"), QStringLiteral("mailto:") + mailbox());
    m_mail->setObjectName(QStringLiteral("link1001"));
    auto* links = new QHBoxLayout;
    links->addWidget(m_site);
    links->addWidget(m_mail);
    links->addStretch();
    texts->addLayout(links);
    texts->addWidget(plain(QString::fromUtf8("Мы будем благодарны любым Вашим замечаниям!"), "thanks"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(icon);
    body->addWidget(frame, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
}

QStringList AboutDialog::texts() const
{
    QStringList out;
    for (const char* name : {"version", "remarks"})
        out << findChild<QLabel*>(QLatin1String(name))->text();
    // The link labels are repeated because a HyperLink's text() is its markup; keep them equal to
    // those in the constructor.
    out << QString::fromUtf8("Веб-сайт службы") << QString::fromUtf8("почтовый ящик");
    out << findChild<QLabel*>(QStringLiteral("thanks"))->text();
    return out;
}

} // namespace traceulvo
