/*
 * Lets the user pick the project file, by typing with completion, from a list of recent projects
 * or through a file dialog. All three ways end in the text of the edit field, whose changes run
 * validate, and that alone decides whether Ok is enabled. The configuration object is changed only
 * in accept, which reject also calls when the user agrees to keep a pending change.
 */
#include "opcserver/configdialog.h"

#include "opcserver/serverconfig.h"

#include "core/plugin/projectconfig.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "widgets/warningstyles.h"

#include <QAction>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QToolButton>

namespace {

// Both names are parts of the registry keys read below, so changing them changes where settings
// are looked up. The first also appears in the file dialog's texts and in the default projects
// folder.
const QString kOrganization = QStringLiteral("Norvane");
const QString kSuite = QStringLiteral(u"Тывела");

// A key that can't be opened and a missing value both give an empty string, which the caller
// treats as "not stored".
QString registryValue(const QString& key, const QString& name)
{
    auto settings = win::openRegistrySettings(key);
    return settings ? settings->value(name).toString() : QString();
}

} // namespace

// The configuration is used without a null check here and again when the dialog closes, so it must
// be valid and outlive the dialog.
ConfigDialog::ConfigDialog(ServerConfig* config, QWidget* parent) : QDialog(parent), m_config(config)
{
    setObjectName(QStringLiteral("ConfigDialog"));
    setWindowTitle(tr("Config OpcTagServer"));
    resize(502, 114);
    setSizeGripEnabled(true);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->addWidget(new QLabel(tr("Project:"), this), 0, 0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("editName"));
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("toolButton"));
    m_button->setText(QStringLiteral("..."));
    m_button->setIcon(QIcon(QStringLiteral(":/Resources/arrow-down-thin.png")));
    m_button->setAutoRaise(true);
    row->addWidget(m_edit);
    row->addWidget(m_button);
    grid->addLayout(row, 0, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0, 1, 2);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("labelVersion"));
    m_version->setEnabled(false);
    m_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_version, 2, 0, 1, 2);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(m_buttons, 3, 0, 1, 2);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ConfigDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ConfigDialog::reject);

    auto* completer = new QCompleter(this);
    auto* model = new QFileSystemModel(completer);
    // The model fetches no entries until a root path has been set, so the completer would offer
    // nothing without this call.
    model->setRootPath(QString());
    completer->setModel(model);
    m_edit->setCompleter(completer);
    m_edit->setText(m_config->pathProject());
    // The button has its own arrow icon, so the style's menu indicator is hidden.
    m_button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { width: 0px; }"));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_version->setText(QStringLiteral(u"Версия конфигурационного файла %1").arg(m_config->version()));
    connect(m_edit, &QLineEdit::textChanged, this, &ConfigDialog::validate);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("menuConfigDialog"));
    // This action carries no data, which is how chooseProject tells it from a recent entry.
    QAction* select = m_menu->addAction(QIcon(QStringLiteral(":/Resources/folder-open.png")), tr("Select project..."));
    connect(select, &QAction::triggered, this, &ConfigDialog::chooseProject);
    auto settings = win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\%1\\%2").arg(kOrganization, kSuite));
    const QStringList recent = settings ? settings->value(QStringLiteral("recentProjectList")).toStringList() : QStringList();
    if (!recent.isEmpty())
        m_menu->addSeparator();
    for (const QString& entry : recent) {
        const QString native = QDir::toNativeSeparators(entry);
        // The label shows only the folder: "/work/p1/main.x" appears as "/work/p1", while the data
        // keeps the full path. Without a separator the index is -1 and left() returns the whole
        // entry.
        QAction* action = m_menu->addAction(native.left(native.lastIndexOf(QDir::separator())));
        action->setData(entry);
        connect(action, &QAction::triggered, this, &ConfigDialog::chooseProject);
    }
    m_button->setMenu(m_menu);
    // The initial text was set before textChanged was connected, so the first check has to be made
    // by hand.
    validate();
}

// The stored folder wins over the default below the documents folder. Neither is checked for
// existence or created here.
QString ConfigDialog::locationProjects() const
{
    const QString stored = registryValue(QStringLiteral("HKEY_CURRENT_USER\\%1\\%2").arg(kOrganization, kSuite),
                                         QStringLiteral("LocationProjects"));
    if (!stored.isEmpty())
        return stored;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QDir::separator() + kOrganization +
           QDir::separator() + QStringLiteral("Projects");
}

// Serves every action of the menu and relies on sender(), so a direct call would open the file
// dialog. An empty path leaves the field as it was. A recent project that no longer exists is
// still entered, and validate then marks it and disables Ok.
void ConfigDialog::chooseProject()
{
    auto* action = qobject_cast<QAction*>(sender());
    QString path = action ? action->data().toString() : QString();
    if (path.isEmpty())
        path = win::openFileName(this, tr("Select %1 project").arg(kOrganization), locationProjects(),
                                 tr("%1 projects").arg(kOrganization) +
                                     QStringLiteral(" (*.%1)").arg(ProjectConfig::suffixFileProject()));
    if (!path.isEmpty())
        m_edit->setText(path);
}

void ConfigDialog::validate()
{
    // Only an existing file passes; a folder or an empty field does not. accept makes no check of
    // its own and depends on this one.
    const bool exists = QFileInfo(QDir::toNativeSeparators(m_edit->text())).isFile();
    m_edit->setStyleSheet(exists ? QString() : styleWarningWidget());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(exists);
}

void ConfigDialog::accept()
{
    m_config->setPathProject(QDir::toNativeSeparators(m_edit->text()));
    // The new path is already in the configuration object before saving. The dialog closes as
    // accepted even if saving fails, so only m_saved tells the two cases apart.
    m_saved = m_config->save();
    if (!m_saved) {
        // The project chosen is still used for this run; the user learns it is not kept.
        win::messageBoxOver(this, tr("I/O error while writing file %1").arg(ServerConfig::fileName()),
                            windowTitle(), MB_OK | MB_ICONWARNING);
    }
    QDialog::accept();
}

// Also reached through Escape and the window's close button. The question appears only if the
// field names an existing file other than the configured one; an invalid path is dropped without
// asking. Both paths are converted first, so separators alone don't count as a change.
void ConfigDialog::reject()
{
    const QString path = QDir::toNativeSeparators(m_edit->text());
    if (QFileInfo(path).isFile() && path != QDir::toNativeSeparators(m_config->pathProject())) {
        const int answer = win::messageBoxOver(this, tr("Apply change before exit?"), tr("Confirm exit"),
                                               MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDYES)
            return accept();
        // Cancel keeps the dialog open with the text untouched, while No goes on to close it and
        // leaves the configuration unchanged.
        if (answer == IDCANCEL)
            return;
    }
    QDialog::reject();
}
