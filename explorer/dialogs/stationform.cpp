/*
 * Builds the editors that the station dialogs share, lays them out in a grid and moves values
 * between them and an Options object. make has to run first, because the other methods of the form
 * use the widget pointers it fills. place then puts the widgets into rows, readOptions loads the
 * role's fields, and checkPortAndRole tests and marks them with the help of a trial run of
 * writeOptions. Both the check and the write take the role from the identifier now in the combo
 * box, so editing that text can switch which fields are shown, required and written.
 */
#include "explorer/dialogs/stationform.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/model/describestation.h"
#include "core/types/options.h"
#include "explorer/controls/comboboxes.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace dialogs {

namespace {

QString text(const char* source) { return QCoreApplication::translate("StationForm", source); }

// An empty style sheet removes an earlier warning, so a field that has become valid loses its mark
// at the next check.
void mark(QWidget* w, bool valid, const QString& warning) { w->setStyleSheet(valid ? QString() : warning); }

// Empty, "0" and "false" in any letter case mean off; any other text, such as "no" or "2", means
// on.
bool optionTrue(const QString& value)
{
    return !(value.isEmpty() || value == QLatin1String("0") ||
             value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

} // namespace

void StationForm::make(QWidget* owner, const QString& portText)
{
    auto lineEdit = [owner](const char* name, const QString& placeholder = QString()) {
        auto* edit = named<QLineEdit>(name, owner);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    comboBoxID = named<QComboBox>("comboBoxID", owner);
    comboBoxID->setEditable(true);
    comboBoxType = named<ComboBoxStationType>("comboBoxType", owner);
    editName = lineEdit("editName", text("<введите имя станции>"));
    editName->setMaxLength(DescribeStation::lenName());
    editIpAddress = lineEdit("editIpAddress", text("<введите IP адрес>"));
    labelPort = label(owner, "labelPort", portText);
    labelPort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spinBoxIpPort = named<QSpinBox>("spinBoxIpPort", owner);
    // 0 stays selectable and stands for "no port"; checkPortAndRole refuses it for a server.
    spinBoxIpPort->setRange(0, 65535);
    comboBoxAccessLevel = named<ComboBoxAccessLevel>("comboBoxAccessLevel", owner);
    comboBoxUserGroup = named<ComboBoxUserGroup>("comboBoxUserGroup", owner);
    checkBoxShowRefusal = named<QCheckBox>("checkBoxShowRefusal", owner);
    checkBoxEnableBlink = named<QCheckBox>("checkBoxEnableBlink", owner);
    labelLocation = label(owner, "labelLocation", text("Расположение:"));
    lineEditLocation = lineEdit("lineEditLocation");
    labelProject = label(owner, "labelProject", text("Проект:"));
    lineEditProject = lineEdit("lineEditProject", text("<введите имя проекта>"));
    labelLink = label(owner, "labelLink", text("Связи:"));
    lineEditLink = lineEdit("lineEditLink");
    editNote = named<QPlainTextEdit>("editNote", owner);
}

int StationForm::place(QGridLayout* grid, QWidget* owner, QWidget* addressIcon) const
{
    int row = 0;
    // The row advances only after the editor is placed, which keeps a caption and its editor on
    // the same row.
    auto add = [&](const char* name, const char* caption, QWidget* editor) {
        grid->addWidget(label(owner, name, text(caption)), row, 0);
        grid->addWidget(editor, row++, 1);
    };
    add("labelID", "Идентификатор:", comboBoxID);
    add("labelType", "Тип:", comboBoxType);
    add("labelName", "Имя:", editName);
    auto* address = new QHBoxLayout;
    if (addressIcon)
        address->addWidget(addressIcon);
    address->addWidget(editIpAddress, 1);
    address->addWidget(labelPort);
    address->addWidget(spinBoxIpPort);
    grid->addWidget(label(owner, "labelAddress", text("Адрес:")), row, 0);
    grid->addLayout(address, row++, 1);
    add("labelRole", "Роль:", comboBoxAccessLevel);
    add("labelGroup", "Группа:", comboBoxUserGroup);
    add("labelShowRefuse", "Показывать отказы:", checkBoxShowRefusal);
    add("labelEnableBlink", "Разрешить мигание:", checkBoxEnableBlink);
    // These captions are members made in make, unlike the ones add creates on the spot, because
    // checkPortAndRole hides them together with their editors.
    for (const auto& [caption, editor] : {std::pair<QLabel*, QLineEdit*>{labelLocation, lineEditLocation},
                                          {labelProject, lineEditProject},
                                          {labelLink, lineEditLink}}) {
        grid->addWidget(caption, row, 0);
        grid->addWidget(editor, row++, 1);
    }
    // Eight rows up to the blink box and three role rows occupy 0 to 10, so the caller continues
    // at row 11. The note editor is not placed here.
    return row;
}

// Text such as "12a" or "-1", or a number beyond 32 bits, also reads as 0.
unsigned StationForm::identifier() const { return comboBoxID->currentText().toUInt(); }

bool StationForm::checkPortAndRole() const
{
    const bool server = comboBoxType->typeStation() == DescribeStation::Type::Server;
    labelPort->setVisible(server);
    spinBoxIpPort->setVisible(server);
    // For other station types the hidden port is ignored, so a 0 left there does not block the
    // dialog.
    const bool ported = !server || spinBoxIpPort->value() != 0;
    mark(spinBoxIpPort, ported, styleWarningSpinBox());

    const bool configServer = GID_Station(identifier()).isServerConfig();
    labelLocation->setVisible(configServer);
    lineEditLocation->setVisible(configServer);
    for (QWidget* w : std::initializer_list<QWidget*>{labelLink, lineEditLink, labelProject, lineEditProject})
        w->setVisible(!configServer);
    // A scratch object: the write is tried just to learn whether the values survive the option
    // string, and the result is thrown away.
    Options options;
    const bool readsBack = writeOptions(options);
    if (configServer) {
        const bool located = !lineEditLocation->text().isEmpty() && readsBack;
        mark(lineEditLocation, located, styleWarningLineEdit());
        return ported && located;
    }
    const bool linked = !lineEditLink->text().isEmpty();
    const bool project = !lineEditProject->text().isEmpty();
    // One flag covers the whole write, so a link that does not read back marks the project field
    // too.
    mark(lineEditLink, linked && readsBack, styleWarningLineEdit());
    mark(lineEditProject, project && readsBack, styleWarningLineEdit());
    return ported && linked && project && readsBack;
}

bool StationForm::writeOptions(Options& options) const
{
    // &= does not short-circuit, so the remaining options are still written after one has failed.
    bool readsBack = true;
    if (GID_Station(identifier()).isServerConfig()) {
        // The options may come from a record whose station had the other role, so that role's keys
        // must not linger.
        options.remove(QStringLiteral("link"));
        options.remove(QStringLiteral("project"));
        readsBack &= options.setOption(QStringLiteral("location"), lineEditLocation->text());
    } else {
        options.remove(QStringLiteral("location"));
        readsBack &= options.setOption(QStringLiteral("link"), lineEditLink->text());
        readsBack &= options.setOption(QStringLiteral("project"), lineEditProject->text());
    }
    // An unticked box is written as an explicit "0" instead of dropping the key.
    readsBack &= options.setOption(QStringLiteral("blink"),
                                   checkBoxEnableBlink->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    return readsBack;
}

void StationForm::readOptions(Options& options) const
{
    lineEditLocation->setText(options.option(QStringLiteral("location")));
    lineEditLink->setText(options.option(QStringLiteral("link")));
    lineEditProject->setText(options.option(QStringLiteral("project")));
    checkBoxEnableBlink->setChecked(optionTrue(options.option(QStringLiteral("blink"))));
    // This has to follow the reads above. Afterwards the object holds just the options that have
    // no editor in this form.
    for (const char* key : {"location", "link", "project", "blink"})
        options.remove(QLatin1String(key));
}

} // namespace dialogs
