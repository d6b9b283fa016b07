/*
 * Carries the common life of a property dialog: it watches one record and the own station's access
 * level, tracks unsaved edits and commits them through the watcher. An edit ends in setModified,
 * which compares the form with the record and refreshes the buttons and banners; OK and Apply both
 * go through apply, and a change of the record from outside reloads the form. The record-specific
 * steps, such as loadFromDescribe, saveToDescribe and isModified, are called from here at fixed
 * points. WorkPropertyDialog adds the work check box and a restart made of two commits. A form
 * must add its foot before it connects the buttons or shows an input state.
 */
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "core/lists/describewatcher.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "explorer/controls/statuswidgets.h"
#include "widgets/small/dialogbuttonroles.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

#include <algorithm>

namespace dialogs {

namespace {

// Builds one coloured strip with an icon and a text. It starts explicitly hidden, so showing the
// dialog does not reveal it; it appears only through a later setVisible. The object names matter,
// because labels are looked up by them afterwards.
QWidget* banner(QWidget* parent, const char* objectName, const char* style, const char* iconName,
                const char* icon, const char* labelName, const QString& text)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(objectName));
    // Asks the style to paint the background, so that the sheet's colour fills the whole strip.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setStyleSheet(QLatin1String(style));
    auto* row = new QHBoxLayout(widget);
    auto* iconLabel = new QLabel(widget);
    iconLabel->setObjectName(QLatin1String(iconName));
    iconLabel->setPixmap(QPixmap(QLatin1String(icon)));
    row->addWidget(iconLabel);
    auto* label = new QLabel(text, widget);
    label->setObjectName(QLatin1String(labelName));
    label->setTextFormat(Qt::RichText);
    row->addWidget(label, 1);
    widget->hide();
    return widget;
}

} // namespace

PropertyFormFoot addPropertyFormFoot(QWidget* dialog, QBoxLayout* layout)
{
    PropertyFormFoot foot;
    foot.widgetLevelAccess = banner(dialog, "widgetLevelAccess", "background-color: rgb(230, 230, 230);", "iconLevelAccess",
                                    ":/Resources/bullet_locked.png", "labelLevelAccess", QString());
    // This strip gets its text at run time, so it is shown literally. The other two have fixed
    // texts with bold tags and keep the rich format that banner sets.
    foot.widgetLevelAccess->findChild<QLabel*>(QStringLiteral("labelLevelAccess"))->setTextFormat(Qt::PlainText);
    foot.widgetApplyChange =
        banner(dialog, "widgetApplyChange", "background-color: rgb(170, 255, 170);", "iconApplyChange",
               ":/Resources/lightbulb.png", "labelApplyChange",
               AbstractPropertyDialog::tr("To apply the changes, click <b>OK</b> or <b>Apply</b>"));
    foot.widgetWarning = banner(dialog, "widgetWarning", "background-color: rgb(255, 200, 200);", "iconWarning",
                                ":/Resources/exclamation.png", "labelWarning",
                                AbstractPropertyDialog::tr("<b>Please enter correct data!</b>"));
    foot.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
                                          dialog);
    foot.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(foot.widgetLevelAccess);
    layout->addWidget(foot.widgetApplyChange);
    layout->addWidget(foot.widgetWarning);
    layout->addWidget(foot.buttonBox);
    return foot;
}

// Returns the translated plural form without its number, for use beside a spin box that shows the
// number itself. If the translation for n = 5 is "5 days", the result is " days" with the leading
// space kept. Any other digits in the text are removed too.
QString pluralSuffix(const char* context, const char* text, int n)
{
    QString suffix = QCoreApplication::translate(context, text, nullptr, n);
    suffix.remove(QRegularExpression(QStringLiteral("[0-9]+")));
    return suffix;
}

void setClampedValue(QSpinBox* spin, unsigned value)
{
    // The comparison is done on unsigned values, because a large number turned into int first
    // could become negative and land on the minimum. With a maximum of 100, 4294967295 gives 100.
    // A negative maximum counts as 0.
    const unsigned top = unsigned(std::max(spin->maximum(), 0));
    spin->setValue(int(std::min(value, top)));
}

// Prepares a time edit as a period of hours, minutes and seconds. The minimum of one second rules
// out a zero period. The format comes first, since the hour section can only be made current once
// the format contains it.
void setupPeriodEdit(QTimeEdit* edit)
{
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edit->setMinimumTime(QTime(0, 0, 1));
    edit->setTime(QTime(0, 0, 1));
    edit->setCurrentSection(QDateTimeEdit::HourSection);
    edit->setCalendarPopup(false);
}

// Reads the time of day as a length: 00:01:30 is 90000 ms and gives 90. The longest period such an
// edit can hold is 23:59:59, or 86399 seconds.
unsigned periodSeconds(const QTimeEdit* edit)
{
    return unsigned(edit->time().msecsSinceStartOfDay() / 1000);
}

// On the Russian keyboard layout the keys for the full stop and the comma type "ю" and "б", so
// these and the comma are taken as full stops: "1ю2,3" becomes "1.2.3". Only the lower-case
// letters are replaced.
QString normalizedAddress(const QString& text)
{
    static const QRegularExpression keys(QStringLiteral(",|ю|б"));
    QString out = text;
    out.replace(keys, QStringLiteral("."));
    return out;
}

} // namespace dialogs

// Sets up the watchers but loads nothing into the form, as the editors of a derived dialog do not
// exist yet. Both watchers are children of the dialog and end with it.
AbstractPropertyDialog::AbstractPropertyDialog(const Describe& describe, QWidget* parent)
    : QDialog(parent), m_describe(describe)
{
    m_describeWatcher = new DescribeWatcher(describe, this);
    // Without the own station's record the dialog keeps the lowest level and watches no station.
    const DescribeStation self = DescribeStation::thisDescribeStation();
    if (self.isValid()) {
        m_selfStationWatcher = new DescribeWatcher(self, this);
        m_levelAccess = self.levelAccess();
    }
    m_modified = false;
    setModal(false);
    connect(m_describeWatcher, &DescribeWatcher::describeChanged, this, &AbstractPropertyDialog::describeChanged);
    connect(m_describeWatcher, &DescribeListObject::describeAboutToBeRemoved, this,
            &AbstractPropertyDialog::describeAboutToBeRemoved);
    if (m_selfStationWatcher)
        connect(m_selfStationWatcher, &DescribeWatcher::describeChanged, this,
                &AbstractPropertyDialog::describeSelfStationChanged);
}

AbstractPropertyDialog::~AbstractPropertyDialog()
{
    // The name is filled only by restoreDialogGeometry, so a dialog that never restored its
    // geometry does not save one. It has to be remembered, because in this destructor metaObject()
    // no longer reports the derived class.
    if (m_geometryName.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(settingsGroup(m_geometryName));
    settings.setValue(QStringLiteral("Geometry"), saveGeometry());
    settings.endGroup();
}

// Returns true when nothing is left to commit, which includes an unmodified form; that case never
// reaches the watcher. describeCommitted runs only after a successful update and before the mark
// is cleared, so it still sees m_modified as true.
bool AbstractPropertyDialog::apply()
{
    if (!m_modified)
        return true;
    saveToDescribe();
    if (!m_describeWatcher->updateDescribe())
        return false; // the list has shown the data server's reason; the mark stays set
    describeCommitted();
    m_modified = false;
    updateUI();
    return true;
}

void AbstractPropertyDialog::accept()
{
    // A refused commit keeps the dialog open with its edits, so nothing typed is lost.
    if (!apply())
        return;
    QDialog::accept();
}

// Closes without saving. The removal of the record ends here as well.
void AbstractPropertyDialog::reject()
{
    QDialog::reject();
}

void AbstractPropertyDialog::setModified()
{
    // The mark is computed by comparison, not just set, so typing the old value back clears it and
    // disables Apply again.
    m_modified = isModified();
    updateUI();
}

// Clears the mark without comparing; a later setModified can set it again if the form still
// differs.
void AbstractPropertyDialog::resetModified()
{
    m_modified = false;
    updateUI();
}

void AbstractPropertyDialog::describeChanged()
{
    loadFromDescribe();
    // Editors whose value did not change send no signal: compare once more with the new record.
    setModified();
}

void AbstractPropertyDialog::describeAboutToBeRemoved()
{
    if (m_removing)
        return;
    // Set before the reject, so that a repeated notice about the same removal neither logs nor
    // closes a second time.
    m_removing = true;
    ulvo::log::WarningLine(__FILE__, __LINE__, "AbstractPropertyDialog::describeAboutToBeRemoved")
        << "Property Dialog of" << m_describe.typeDescribeString()
        << "reject. Reason: describe about to be removed";
    reject();
}

// Connected only if the station's watcher exists, so the pointer needs no check here. Other
// changes to the station's record pass without a signal, because only a different level is
// reported.
void AbstractPropertyDialog::describeSelfStationChanged()
{
    const DescribeStation self(m_selfStationWatcher->describe());
    const LevelAccess level = self.levelAccess();
    if (level != m_levelAccess) {
        m_levelAccess = level;
        emit levelAccessChanged(m_levelAccess);
    }
}

// Keeps the parts that showInputState and connectButtonBox use later. The level strip is not kept:
// the caller takes it from the returned foot and passes it to showLevelGates.
dialogs::PropertyFormFoot AbstractPropertyDialog::addFormFoot(QBoxLayout* layout)
{
    const dialogs::PropertyFormFoot foot = dialogs::addPropertyFormFoot(this, layout);
    m_widgetApplyChange = foot.widgetApplyChange;
    m_widgetWarning = foot.widgetWarning;
    m_buttonBox = foot.buttonBox;
    return foot;
}

void AbstractPropertyDialog::connectButtonBox()
{
    QDialogButtonBox* box = m_buttonBox;
    // The button box reports every click, and runButtonRole picks the action by the button's role.
    // The wrapper around apply drops its result, as a refused commit simply leaves the form
    // modified.
    connect(box, &QDialogButtonBox::clicked, this,
            [this, box](QAbstractButton* button) { runButtonRole(box, button, this, [this] { apply(); }); });
}

// Invalid input shows the warning and blocks OK and Apply. Valid input with edits shows the hint
// and enables both; valid input without edits leaves OK enabled, which then just closes the
// dialog.
void AbstractPropertyDialog::showInputState(bool valid) const
{
    m_widgetWarning->setVisible(!valid);
    m_widgetApplyChange->setVisible(valid && m_modified);
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(valid);
    m_buttonBox->button(QDialogButtonBox::Apply)->setEnabled(valid && m_modified);
    m_buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(true);
}

// Goes through all gates even without a line to write to, since tellNeeded is also handed each
// gated widget. The line names the lowest level among the gates that report a need: with needs of
// 3 and 2 it names 2. The value -1 means no gate reported one, and hides the line.
void AbstractPropertyDialog::showLevelGates(QWidget* line, const std::vector<LevelGate>& gates) const
{
    int lowest = -1;
    for (const LevelGate& gate : gates)
        if (m_levelAccess.tellNeeded(gate.widget, LevelAccess(ERTLevelAccess(gate.needed))))
            lowest = lowest < 0 ? gate.needed : std::min(lowest, gate.needed);
    if (!line)
        return;
    if (lowest >= 0) {
        if (auto* label = line->findChild<QLabel*>(QStringLiteral("labelLevelAccess")))
            label->setText(m_levelAccess.neededText(LevelAccess(ERTLevelAccess(lowest))));
    }
    line->setVisible(lowest >= 0);
}

// An empty sheet removes the marking and gives the field its normal look back.
void AbstractPropertyDialog::markLineEdit(QLineEdit* edit, bool valid)
{
    edit->setStyleSheet(valid ? QString() : styleWarningLineEdit());
}

QString AbstractPropertyDialog::settingsGroup(const QString& name)
{
    return QStringLiteral("Settings/%1/%2").arg(QStringLiteral("TreeStudio"), name);
}

void AbstractPropertyDialog::setUpWindow(const char* name, const QString& title, const char* icon)
{
    setObjectName(QLatin1String(name));
    setWindowTitle(title);
    if (icon)
        setWindowIcon(QIcon(QLatin1String(icon)));
    setSizeGripEnabled(true);
}

void AbstractPropertyDialog::restoreDialogGeometry()
{
    // Called on a live object, className() gives the derived class, so each dialog class keeps its
    // own geometry. Storing the name also switches on saving in the destructor.
    m_geometryName = QLatin1String(metaObject()->className());
    QSettings settings;
    settings.beginGroup(settingsGroup(m_geometryName));
    // On the first use there is no stored value; restoreGeometry then gets an empty array, returns
    // false and leaves the window as it is.
    restoreGeometry(settings.value(QStringLiteral("Geometry")).toByteArray());
    settings.endGroup();
}

// First of three steps: the controls are made here, placed by addWorkRows and connected by
// connectWorkControls. The later steps use the pointers set here.
void WorkPropertyDialog::makeWorkControls(QWidget* owner)
{
    m_checkBoxWork = dialogs::named<QCheckBox>("checkBoxWork", tr("Разрешить работу"), owner);
    m_widgetDescribeStatus = dialogs::named<DescribeStatusWidget>("widgetDescribeStatus", owner);
}

// Fills two rows and returns the next free one, so a call with row 0 returns 2. The caller
// supplies the identifier label, and span sets how many columns the right-hand widgets cover.
int WorkPropertyDialog::addWorkRows(QGridLayout* grid, int row, QWidget* owner, const char* labelName, QLabel* gid,
                                    int span)
{
    grid->addWidget(dialogs::label(owner, labelName, tr("Идентификатор:")), row, 0);
    grid->addWidget(gid, row++, 1, 1, span);
    grid->addWidget(m_checkBoxWork, row, 0);
    grid->addWidget(m_widgetDescribeStatus, row++, 1, 1, span);
    return row;
}

void WorkPropertyDialog::connectWorkControls()
{
    connect(m_checkBoxWork, &QCheckBox::toggled, this, &WorkPropertyDialog::setModified);
    // The restart is two commits: work goes off when the indication begins and on again when it
    // ends.
    connect(m_widgetDescribeStatus, &DescribeStatusWidget::beginRestart, this, [this] { restartStep(false); });
    connect(m_widgetDescribeStatus, &DescribeStatusWidget::endRestart, this, [this] { restartStep(true); });
}

void WorkPropertyDialog::restartStep(bool work)
{
    // Changing the box emits toggled, which runs setModified, so the apply that follows finds the
    // form modified and commits it. If the box already has this state and nothing else was edited,
    // apply has nothing to do.
    m_checkBoxWork->setChecked(work);
    apply();
}

// Takes the form's own verdict and adds the restart to it: while one runs, the form counts as not
// valid, so OK and Apply stay disabled.
void WorkPropertyDialog::showWorkState(bool formValid)
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    const bool valid = formValid && !restarting;
    showInputState(valid);
    // Must follow showInputState, which always enables Cancel. Closing the dialog between the two
    // steps would leave the record with work switched off.
    m_buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(!restarting);
    // The restart is offered only while the record works with work enabled, because each of its
    // steps commits the whole form. The bits of a record's status word that the status widget shows:
    constexpr std::uint32_t kWorking = 1u << 28;
    constexpr std::uint32_t kEnableWork = 1u << 29;
    const std::uint32_t word = m_widgetDescribeStatus->status();
    // Both bits are required: 0x30000000 qualifies, while 0x20000000, enabled but not working,
    // does not.
    const bool running = (word & kWorking) && (word & kEnableWork);
    // Unsaved edits also block the restart, as its first step would commit them along with the
    // work flag.
    m_widgetDescribeStatus->restartButton()->setEnabled(running && valid && !m_modified);
}
