/*
 * Shows a stored identifier as an icon and a text and lets the user replace it from a menu. Menu
 * actions run dialogs whose result goes to the member's setter; the setter stores it through the
 * base class, which calls the member's refresh, and then emits. Each refresh looks the record up
 * again from the identifier, so labels and enabled actions are always derived and no record is
 * kept.
 */
#include "explorer/controls/referenceedit.h"

#include "explorer/controls/editorfocus_p.h"
#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/folderdialogs.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/filtersmartptr.h"
#include "core/model/describearchive.h"
#include "core/model/describedevice.h"
#include "core/model/describefolder.h"
#include "widgets/dialogs/archivedialog.h"
#include "widgets/dialogs/folderdialog.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

// ---- frame

ReferenceEditFrame::ReferenceEditFrame(QWidget* parent) : EditorFrame(parent)
{
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    setUpField(m_text, Qt::NoFocus);
    m_button = new QToolButton(this);
    controls::setUpDropDownButton(m_button, this);
    m_menu = new QMenu(this);
    m_button->setMenu(m_menu);
    connect(m_button, &QToolButton::clicked, m_button, &QToolButton::showMenu);
    arrangeRow({m_icon, m_text, m_button}, 3, 3, m_button);
}

ReferenceEditFrame::~ReferenceEditFrame() = default;

void ReferenceEditFrame::changeEvent(QEvent* event)
{
    // The base class handles the event first, so the refresh below already sees its effects. The
    // text needs redoing because showMessage picks red or plain by isEnabled().
    EditorFrame::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && refreshesOnEnabledChange())
        refresh();
}

void ReferenceEditFrame::showPlain(const QString& icon, const QString& text)
{
    // An empty name gives a null pixmap, which removes the picture of the previous state.
    showPixmap(icon.isEmpty() ? QPixmap() : QPixmap(icon), text);
}

void ReferenceEditFrame::showPixmap(const QPixmap& pixmap, const QString& text)
{
    m_icon->setPixmap(pixmap);
    // A red message may have left the label in rich text, where a record named "<b>x" would be
    // read as markup. The format is therefore set on each call and not only once.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
}

// The message is treated as markup, so callers escape the names and identifiers they insert. This
// is what lets the I/O driver editor put a name in bold.
void ReferenceEditFrame::showRed(const QString& icon, const QString& message)
{
    m_icon->setPixmap(icon.isEmpty() ? QPixmap() : QPixmap(icon));
    m_text->setTextFormat(Qt::RichText);
    m_text->setText(controls::redText(message));
}

void ReferenceEditFrame::showMessage(const QString& icon, const QString& message)
{
    // Only the red branch escapes: the plain one switches the label to plain text, where "&lt;"
    // would show up literally.
    if (isEnabled())
        showRed(icon, message.toHtmlEscaped());
    else
        showPlain(icon, message);
}

void ReferenceEditFrame::setToolTips(const QString& tip)
{
    m_icon->setToolTip(tip);
    m_text->setToolTip(tip);
}

// Writes each new action through the pointer in its entry, so the derived constructors must call
// this before refresh(), which uses those actions.
void ReferenceEditFrame::addMenuActions(std::initializer_list<MenuEntry> entries)
{
    for (const MenuEntry& entry : entries) {
        if (entry.text.isEmpty()) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QIcon(QString::fromLatin1(entry.icon)), entry.text);
        // The function is copied into the connection because the entries live only as long as the
        // caller's initializer list, while the menu runs it much later.
        connect(action, &QAction::triggered, this, [run = entry.run] { run(); });
        if (entry.action)
            *entry.action = action;
    }
}

// ---- archive

ArchiveEditWidget::ArchiveEditWidget(QWidget* parent) : ReferenceEditFrame(parent)
{
    m_menu->setObjectName(QStringLiteral("menuArchiveEditWidget"));
    addMenuActions({{&m_create, ":/Resources/database_add.png", tr("Create archive..."), [this] { createArchive(); }},
                    {&m_attach, ":/Resources/database.png", tr("Attach archive..."), [this] { attachArchive(); }},
                    {},
                    {&m_detach, ":/Resources/cross.png", tr("Detach archive"), [this] { detachArchive(); }},
                    {},
                    {&m_property, ":/Resources/property.png", tr("Property archive..."), [this] { propertyArchive(); }}});
    // Called here and not in the base constructor, where the override could not be reached yet and
    // the actions would not exist.
    refresh();
}

ArchiveEditWidget::~ArchiveEditWidget() = default;

void ArchiveEditWidget::setGidArchive(GID_Archive gidArchive)
{
    // The store has already refreshed the labels when the signal goes out, so slots see a
    // consistent editor.
    if (store(m_gid, gidArchive))
        emit gidArchiveChanged(m_gid);
}

void ArchiveEditWidget::setExternalArchive(bool externalArchive)
{
    // Changes only the display: the identifier is kept and no signal is sent.
    store(m_external, externalArchive);
}

// The external flag wins over the identifier, even an empty one, and skips the lookup. Otherwise
// an empty identifier gives the warning, and one without a valid record gives a plain text.
void ArchiveEditWidget::refresh()
{
    bool found = false;
    if (m_external) {
        showPlain(QStringLiteral(":/Resources/database_shared.png"), tr("External archive"));
    } else if (m_gid.isEmpty()) {
        showMessage(QStringLiteral(":/Resources/warning.png"), tr("Archive is not attached"));
    } else {
        const DescribeArchive archive = DescribeArchive::find(m_gid);
        found = archive.isValid();
        showPlain(QStringLiteral(":/Resources/database.png"), found ? archive.name() : tr("Archive is not exist"));
    }
    m_button->setEnabled(!m_external);
    // An external archive is not looked up, so found stays false and the identifier alone decides.
    // A local identifier with a valid record gives true, one without gives false.
    const bool usable = !m_gid.isEmpty() && (m_external || found);
    m_detach->setEnabled(usable);
    m_property->setEnabled(usable);
}

void ArchiveEditWidget::createArchive()
{
    GID_Archive created;
    // An empty result leaves the present archive attached; clearing it is left to detachArchive.
    if (controls::runChooser(this, m_busy, new CreateArchiveDialog(this), &CreateArchiveDialog::describe, created) &&
        !created.isEmpty())
        setGidArchive(created);
}

void ArchiveEditWidget::attachArchive()
{
    GID_Archive chosen;
    if (controls::runChooser(this, m_busy, new ArchiveDialog(m_gid, this), &ArchiveDialog::currentDescribe, chosen) &&
        !chosen.isEmpty())
        setGidArchive(chosen);
}

void ArchiveEditWidget::detachArchive()
{
    // Goes through the setter so that the change is announced with an empty identifier; when
    // nothing is attached it has no effect.
    setGidArchive(GID_Archive());
}

void ArchiveEditWidget::propertyArchive()
{
    // The dialog can change the record but not the identifier, so the set rule would see no
    // difference. The refresh fetches the record again, for instance after a new name.
    if (controls::runProperty<PropertyArchiveDialog, DescribeArchive>(this, m_busy, m_gid, this))
        refresh();
}

// ---- folder

FolderEditWidget::FolderEditWidget(QWidget* parent) : ReferenceEditFrame(parent)
{
    addMenuActions({{&m_attach, ":/Resources/folder.png", tr("Attach Folder..."), [this] { attachFolder(); }},
                    {},
                    {&m_property, ":/Resources/property.png", tr("Property Folder..."), [this] { propertyFolder(); }}});
    refresh();
}

FolderEditWidget::~FolderEditWidget() = default;

void FolderEditWidget::setGidFolder(GID_Folder gidFolder)
{
    if (store(m_gid, gidFolder))
        emit gidFolderChanged(m_gid);
}

void FolderEditWidget::refresh()
{
    bool found = false;
    if (m_gid.isEmpty()) {
        showMessage(QStringLiteral(":/Resources/warning.png"), tr("Folder is not attached"));
    } else {
        const DescribeFolder folder = DescribeFolder::find(m_gid);
        found = folder.isValid();
        if (found)
            showPlain(QStringLiteral(":/Resources/folder.png"), folder.fullName(QStringLiteral("\\")));
        else
            showPlain(QStringLiteral(":/Resources/exclamation.png"), tr("Unknown folder <GID %1>").arg(m_gid.toString()));
    }
    // Needs a valid record and not just an identifier, as there would be nothing for the property
    // dialog to show.
    m_property->setEnabled(found);
}

void FolderEditWidget::attachFolder()
{
    GID_Folder chosen;
    // A false result returns before setFocus, so no member is touched on that path.
    if (!controls::runChooser(this, m_busy, new FolderDialog(m_gid, GID_Folder(), {}, this),
                              &FolderDialog::currentDescribe, chosen))
        return;
    // An empty choice keeps the present folder, but the focus still comes back to the editor.
    if (!chosen.isEmpty())
        setGidFolder(chosen);
    setFocus();
}

void FolderEditWidget::propertyFolder()
{
    if (controls::runProperty<PropertyFolderDialog, DescribeFolder>(this, m_busy, m_gid, this))
        refresh();
}

// ---- I/O driver

IoDriverEditWidget::IoDriverEditWidget(QWidget* parent) : ReferenceEditFrame(parent)
{
    addMenuActions({{&m_connect, ":/Resources/cog_add.png", tr("Connect I/O driver..."), [this] { connectIoDriver(); }},
                    {},
                    {&m_property, ":/Resources/cog_edit.png", tr("Property I/O driver"), [this] { propertyIoDriver(); }}});
    refresh();
}

IoDriverEditWidget::~IoDriverEditWidget() = default;

void IoDriverEditWidget::setIoDriver(const GID_Device& gid)
{
    if (store(m_gid, gid))
        emit ioDriverChanged(m_gid);
}

// Its messages are red whether or not the widget is enabled, which is why this class opts out of
// the refresh on an enabled change. Only a valid device that is an I/O driver makes the property
// action available.
void IoDriverEditWidget::refresh()
{
    bool usable = false;
    if (m_gid.isEmpty()) {
        showRed(QStringLiteral(":/Resources/warning.png"), tr("I/O driver is not specified").toHtmlEscaped());
        // Clears the tip of a driver shown earlier, which would otherwise stay on the labels.
        setToolTips(QString());
    } else {
        const DescribeDevice device = DescribeDevice::find(m_gid);
        if (!device.isValid()) {
            showRed(QStringLiteral(":/Resources/exclamation.png"),
                    tr("I/O driver <GID %1> is not found").arg(m_gid.toString()).toHtmlEscaped());
            setToolTips(QString());
        } else {
            const QString name = device.name();
            // The tip is markup, so a name such as "A<B" goes in as "A&lt;B". Both values are
            // passed to one arg call, so a "%1" inside the name is not replaced in turn.
            const QString tip = tr("GID:<b>%1</b><br>Name: <b>%2</b>")
                                    .arg(m_gid.toString().toHtmlEscaped(), name.toHtmlEscaped());
            if (device.isIoDriver()) {
                usable = true;
                showPixmap(device.icon(), name);
            } else {
                showRed(QStringLiteral(":/Resources/warning.png"),
                        tr("<b>%1</b> is not I/O driver").arg(name.toHtmlEscaped()));
            }
            setToolTips(tip);
        }
    }
    m_property->setEnabled(usable);
}

void IoDriverEditWidget::connectIoDriver()
{
    // Owned by this function while the dialog gets only a bare pointer, so it has to stay in scope
    // until runModal has returned.
    const FilterDescibeListPtr filter(new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver));
    bool accepted = false;
    GID_Device chosen;
    // The callback copies the result into locals, so the dialog is not needed afterwards. The
    // identifier stays empty when the dialog has no valid device.
    if (!controls::runModal(this, m_busy, new DeviceDialog(m_gid, filter.get(), this), [&](int result, DeviceDialog& d) {
            accepted = result == QDialog::Accepted;
            const DescribeDevice device = d.currentDescribe();
            if (device.isValid())
                chosen = device.gid();
        }))
        return;
    // Unlike the archive and folder editors this does not filter an empty choice: accepting
    // without a valid device clears the reference.
    if (accepted)
        setIoDriver(chosen);
}

void IoDriverEditWidget::propertyIoDriver()
{
    controls::runProperty<PropertyIoDriverDialog, DescribeDevice>(this, m_busy, m_gid, nullptr);
}
