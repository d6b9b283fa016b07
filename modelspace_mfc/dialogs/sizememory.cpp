/*
 * Restores a dialog's size from the registry when it is shown and writes it back when it is
 * hidden. DlgResize_Init reads the stored values and installs an event filter; the filter calls
 * applyStored on Show and Save on Hide. The size is applied after showing because the frame, which
 * is part of the stored size, is not known earlier.
 */
#include "modelspace_mfc/dialogs/sizememory.h"

#include "platform/winreg/regsettings.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

PHM_BEGIN_GENERATION
namespace WTL {

// Stores the size when the dialog closes (accepted, rejected or closed by its frame).
class CDialogResizePersist::Filter : public QObject {
public:
    explicit Filter(CDialogResizePersist* owner) : m_owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show can come more than once for a dialog; applyStored acts only on the first after
        // DlgResize_Init.
        if (watched == m_owner->m_dialog && event->type() == QEvent::Show)
            m_owner->applyStored();
        if (watched == m_owner->m_dialog && event->type() == QEvent::Hide)
            m_owner->Save();
        // The filter only watches: false lets the dialog handle the event as usual.
        return false;
    }

private:
    CDialogResizePersist* m_owner;
};

namespace {

QString valueName(int templateId, const char* axis)
{
    // Pads the number to four digits: 111 and "cx" give "dialog_0111_cx".
    return QStringLiteral("dialog_%1_%2").arg(templateId, 4, 10, QLatin1Char('0')).arg(QLatin1String(axis));
}

QString keyOf(const QString& entry)
{
    QString path = entry;
    // A path that already names a hive is kept; "Software\X" becomes
    // "HKEY_CURRENT_USER\Software\X\Custom".
    if (!path.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive))
        path = QStringLiteral("HKEY_CURRENT_USER\\") + path;
    return path + QStringLiteral("\\Custom");
}

// A REG_DWORD reads back as an int; anything else counts as 0.
int dword(const QSettings& s, const QString& name)
{
    const QVariant v = s.value(name);
    return v.userType() == QMetaType::Int ? v.toInt() : 0;
}

} // namespace

CDialogResizePersist::CDialogResizePersist() = default;

CDialogResizePersist::~CDialogResizePersist()
{
    // m_dialog is a QPointer and turns null if the dialog dies first, so the filter is removed
    // only from a living dialog. The filter has no Qt parent and is deleted here.
    if (m_dialog && m_filter)
        m_dialog->removeEventFilter(m_filter);
    delete m_filter;
}

void CDialogResizePersist::DlgResize_Init(QDialog* dialog, const QString& entry, int templateId)
{
    m_dialog = dialog;
    m_template = templateId;
    m_path = keyOf(entry);
    if (!dialog)
        return;
    dialog->setSizeGripEnabled(true);
    dialog->adjustSize();
    // The layout's own size becomes the minimum, so a smaller stored size cannot squeeze the
    // controls.
    dialog->setMinimumSize(dialog->size());

    std::unique_ptr<QSettings> s = win::openRegistrySettings(m_path);
    m_cx = dword(*s, valueName(templateId, "cx"));
    m_cy = dword(*s, valueName(templateId, "cy"));
    m_applied = false;
    if (!m_filter)
        m_filter = new Filter(this);
    dialog->installEventFilter(m_filter);
    // A dialog that is already on screen will send no Show event for this, so the size is applied
    // at once.
    if (dialog->isVisible())
        applyStored();
}

void CDialogResizePersist::applyStored()
{
    if (m_applied || !m_dialog)
        return;
    m_applied = true;
    QDialog* dialog = m_dialog;
    // Both values must be positive; one missing value leaves the dialog's size alone. A stored 600
    // x 400 with a frame of 16 x 39 resizes the client area to 584 x 361.
    if (m_cx > 0 && m_cy > 0) {
        // The stored size is the outer one: the frame's share is taken off.
        const QSize frame = dialog->frameGeometry().size() - dialog->geometry().size();
        dialog->resize(QSize(m_cx, m_cy) - frame);
    }
    // Centred over the owner when it is visible and not minimised, else over the screen.
    QWidget* owner = dialog->parentWidget();
    QRect area;
    if (owner && owner->isVisible() && !owner->isMinimized())
        area = owner->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With neither a usable owner nor a screen the dialog stays where it is.
    if (!area.isEmpty()) {
        QRect r(QPoint(), dialog->frameGeometry().size());
        r.moveCenter(area.center());
        dialog->move(r.topLeft());
    }
}

void CDialogResizePersist::Save()
{
    if (!m_dialog || m_path.isEmpty())
        return;
    // The outer size is written, matching the subtraction of the frame in applyStored.
    const QSize outer = m_dialog->frameGeometry().size();
    std::unique_ptr<QSettings> s = win::openRegistrySettings(m_path);
    s->setValue(valueName(m_template, "cx"), outer.width());
    s->setValue(valueName(m_template, "cy"), outer.height());
    s->sync();
}

} // namespace WTL
PHM_END_GENERATION
