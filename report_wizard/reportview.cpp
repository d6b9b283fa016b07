/*
 * Builds the form where the user sets up a report and keeps it in step with the Model, which holds
 * the settings. A user edit goes from a widget through a slot into the Model; the Model's change
 * signals then call updateUI, which writes the settings back into the widgets with their signals
 * blocked, so that nothing loops. Times are UTC ticks in the Model and local calendar time in the
 * widgets, and the helpers at the top convert between them. The signal list is a thin table model
 * over the Model's own list, shown through a sorting proxy. The create button checks the size of
 * the report first, then hands a builder to the main window.
 */
#include "report_wizard/reportview.h"

#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "report_wizard/mainwindow.h"
#include "report_wizard/model.h"
#include "report_wizard/reportbuilder.h"
#include "report_wizard/resources.h"
#include "report_wizard/scales.h"
#include "runtime/basetypes/timeulvo.h"
#include "sheet_loader/ui/paramfinderholder.h"
#include "widgets/naturalorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimeEdit>

#include <set>

namespace report {

namespace {
// An n of -1 means a text without a plural form, which is how the calls in this file use it.
QString trView(const char* text, int n = -1) { return QCoreApplication::translate("ReportView", text, nullptr, n); }

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr qint64 kEpochTicks = 116444736000000000LL;

// Weights are on Qt 5's 0 to 99 scale: 50 is normal, 75 is bold.
QFont weighted(int weight)
{
    QFont f;
    f.setWeight(weight);
    return f;
}

// The layout is constructed with the box as its parent, so it is installed on the box and deleted
// with it.
QGridLayout* gridOf(QWidget* box)
{
    auto* grid = new QGridLayout(box);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    return grid;
}
} // namespace

// The result carries local calendar values but is labelled UTC, so that Qt applies no time zone or
// clock change of its own to them. Seconds are rounded down, also before 1970: one tick before the
// epoch divides to 0 with a negative remainder, so it becomes second -1, 23:59:59. Fractions are
// lost: an end at 23:59:59.9999999 is shown as 23:59:59.
QDateTime localOfTicks(qint64 utcTicks)
{
    CTimeUlvo local;
    CTimeUlvo(utcTicks).AsLocal(local);
    // Whole seconds of the local calendar time (ticks counted as if they were UTC).
    const qint64 seconds = (local.m_Ticks - kEpochTicks) / 10000000 - ((local.m_Ticks - kEpochTicks) % 10000000 < 0 ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// The reverse of localOfTicks: the typed date and time are counted as if UTC, milliseconds become
// ticks (x 10000), and AsUniversal then makes the real UTC time. The widgets show whole seconds,
// so a range end that passes through here loses its fraction.
qint64 ticksOfLocal(const QDate& date, const QTime& time)
{
    const QDateTime calendar(date, time, Qt::UTC);
    CTimeUlvo local(calendar.toMSecsSinceEpoch() * 10000 + kEpochTicks);
    CTimeUlvo universal;
    local.AsUniversal(universal);
    return universal.m_Ticks;
}

// The rounding has to happen in local time, because a UTC midnight is in general not a local one.
// Local ticks count from a midnight, so the remainder by Day is the time of day: for 15:30 it is
// 15.5 hours, and taking it off gives 00:00 of the same date.
qint64 localDayStart(qint64 utcTicks)
{
    CTimeUlvo local;
    CTimeUlvo(utcTicks).AsLocal(local);
    local.m_Ticks -= local.m_Ticks % CTimeUlvoBase::Day;
    CTimeUlvo universal;
    local.AsUniversal(universal);
    return universal.m_Ticks;
}

// ---------------------------------------------------------------------------------------------

ParameterListModel::ParameterListModel(Model* model, QObject* parent) : QAbstractTableModel(parent), m_model(model) {}

// No copy of the list is kept here: rows come from the Model at each call. The table is flat, so a
// valid parent has no children.
int ParameterListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_model->parameters().size();
}

int ParameterListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ParameterListModel::data(const QModelIndex& index, int role) const
{
    // The Model's list can already be shorter than the view's last row count, because the reset
    // arrives by signal after the change.
    if (!index.isValid() || index.row() >= m_model->parameters().size())
        return {};
    // A parameter whose description is not found still keeps its row, with empty cells, so it can
    // be selected and removed.
    const DescribeParameter record = DescribeParameter::find(m_model->parameters().at(index.row()));
    if (!record.isValid() || record.isNull())
        return {};
    // Answered for either column; the proxy's lessThan sorts column 0 by it, as an icon has no
    // order of its own.
    if (role == Qt::UserRole)
        return int(record.type());
    if (index.column() == 0 && role == Qt::DecorationRole)
        return QIcon(record.typeIcon());
    if (index.column() == 1 && role == Qt::DisplayRole)
        return QStringLiteral("%1 (%2)").arg(record.name(), record.shortName());
    return {};
}

QVariant ParameterListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 1 && role == Qt::DisplayRole)
        return QStringLiteral("Name");
    return {};
}

// Keeps the order of the list and puts new parameters at its end: [A, B] with [B, C] gives [A, B,
// C]. The whole list goes to the Model in one call; the table is refreshed by parametersChanged,
// not here.
void ParameterListModel::appendParameters(const QList<GID_Par>& parameters)
{
    QList<GID_Par> list = m_model->parameters();
    const QList<GID_Par> before = list;
    for (const GID_Par& gid : parameters)
        if (!before.contains(gid))
            list.append(gid);
    m_model->setParameters(list);
}

// Works by identifier, not by row, so the caller's sort order does not matter; identifiers that
// are not in the list are ignored.
void ParameterListModel::removeParameters(const QList<GID_Par>& parameters)
{
    QList<GID_Par> list = m_model->parameters();
    for (const GID_Par& gid : parameters)
        list.removeAll(gid);
    m_model->setParameters(list);
}

// Runs after the Model has changed, so the reset tells the views to read everything again. It also
// clears the table's selection, and Qt sends no selectionChanged for that.
void ParameterListModel::parametersChanged()
{
    beginResetModel();
    endResetModel();
}

bool ParameterListProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!left.isValid() || !right.isValid())
        return false;
    // The comparison is turned round on purpose of the order it gives: an ascending sort of column
    // 0 puts the larger type numbers first.
    if (left.column() == 0)
        return left.data(Qt::UserRole).toInt() > right.data(Qt::UserRole).toInt();
    return alphaNumCompareString(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString()) < 0;
}

// ---------------------------------------------------------------------------------------------

ReportView::ReportView(Model* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    ULVO_ASSERT(m_model, "ReportView::ReportView");
    // Called before buildForm, which loads its icons from :/Resources paths.
    initResources();
    buildForm();

    m_list = new ParameterListModel(m_model, this);
    // Must be connected before updateUI is connected to the same signal, since Qt calls slots in
    // connection order. The table is then reset first, and updateUI sees the cleared selection
    // when it sets the remove button.
    connect(m_model, &Model::parametersChanged, m_list, &ParameterListModel::parametersChanged);
    m_proxy = new ParameterListProxyModel(this);
    m_proxy->setSourceModel(m_list);
    m_table->setModel(m_proxy);
    m_table->resizeColumnToContents(0);
    m_table->sortByColumn(1, Qt::AscendingOrder);

    // Filled and positioned before periodChanged is connected. The first item added moves the
    // combo box from index -1 to 0, which would otherwise write the first scale's period into the
    // Model.
    for (int i = 0; i < kScaleCount; ++i)
        m_period->addItem(scale(i).name);
    m_period->setCurrentIndex(scaleIndexOf(m_model->period()));

    // Checked for exactly one local day (23 or 25 hours on the days the clocks change).
    const CTimeUlvoRange& range = m_model->range();
    const CTimeUlvoRange day = localDayOf(range.m_Begin);
    // From here on the check box is state of the view alone: a click or shift() changes it, and
    // updateUI only reads it.
    m_allDay->setChecked(day.m_Begin.m_Ticks == range.m_Begin.m_Ticks && day.m_End.m_Ticks == range.m_End.m_Ticks);

    auto* completer = new QCompleter(this);
    auto* files = new QFileSystemModel(completer);
    files->setRootPath(QString());
    completer->setModel(files);
    m_pathFolder->setCompleter(completer);
    // Set before textChanged is connected, so that loading the stored folder does not store it
    // again.
    m_pathFolder->setText(Model::pathFolderReports());

    connect(m_buttonPathFolder, &QPushButton::clicked, this, &ReportView::buttonPathFolderClicked);
    connect(m_pathFolder, &QLineEdit::textChanged, this, [](const QString& text) { Model::setPathFolderReports(text); });
    connect(m_typeReport, &QRadioButton::clicked, this, &ReportView::radioTypeReportClicked);
    connect(m_typeTable, &QRadioButton::clicked, this, &ReportView::radioTypeTableClicked);
    // Unlike clicked, the date, time and combo box signals also fire when code sets the value;
    // updateUI must block them for that reason.
    connect(m_beginDate, &QDateEdit::dateChanged, this, &ReportView::beginDateChanged);
    connect(m_beginTime, &QTimeEdit::timeChanged, this, &ReportView::beginTimeChanged);
    connect(m_endDate, &QDateEdit::dateChanged, this, &ReportView::endDateChanged);
    connect(m_endTime, &QTimeEdit::timeChanged, this, &ReportView::endTimeChanged);
    connect(m_period, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ReportView::periodChanged);
    connect(m_allDay, &QCheckBox::clicked, this, &ReportView::checkBoxAllDayClicked);
    // The names must match the object names given in buildForm. The numbers are hours from local
    // midnight.
    connect(part<QPushButton>("buttonShift8H_1"), &QPushButton::clicked, this, [this] { shift(0, 8); });
    connect(part<QPushButton>("buttonShift8H_2"), &QPushButton::clicked, this, [this] { shift(8, 16); });
    connect(part<QPushButton>("buttonShift8H_3"), &QPushButton::clicked, this, [this] { shift(16, 24); });
    connect(part<QPushButton>("buttonShift12H_1"), &QPushButton::clicked, this, [this] { shift(8, 20); });
    // Hour 32 is 8:00 of the next day, so the night shift runs over midnight.
    connect(part<QPushButton>("buttonShift12H_2"), &QPushButton::clicked, this, [this] { shift(20, 32); });
    connect(m_append, &QPushButton::clicked, this, &ReportView::appendClicked);
    connect(m_remove, &QPushButton::clicked, this, &ReportView::removeClicked);
    connect(m_saveXls, &QRadioButton::clicked, this, &ReportView::radioSaveAsXlsClicked);
    connect(m_saveTxt, &QRadioButton::clicked, this, &ReportView::radioSaveAsTxtClicked);
    connect(m_create, &QPushButton::clicked, this, &ReportView::buttonCreateReportClicked);
    // One loop can serve these signals because their member pointers have the same type.
    for (auto signal : {&Model::typeChanged, &Model::rangeChanged, &Model::periodChanged, &Model::saveAsChanged,
                        &Model::parametersChanged})
        connect(m_model, signal, this, &ReportView::updateUI);
    // Has to follow setModel, which gives the table a new selection model; a connection made
    // earlier would watch the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ReportView::updateUI);
    updateUI();
}

ReportView::~ReportView() = default;

// Only creates, names and places the widgets. Settings and connections come from the constructor
// afterwards, so no slot can run while some widgets do not exist yet.
void ReportView::buildForm()
{
    setObjectName(QStringLiteral("ReportView"));
    resize(742, 712);
    setWindowTitle(QStringLiteral("ReportView"));
    setFont(weighted(50));
    auto* grid = gridOf(this);
    auto group = [this](const char* name, const QString& title) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(QLatin1String(name));
        box->setFont(weighted(75));
        return box;
    };
    // A group box passes its bold font on to its children, so each control inside is set back to
    // normal weight.
    auto normal = [](QWidget* w) {
        w->setFont(weighted(50));
        return w;
    };
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    QGroupBox* type = group("groupBoxType", trView("Тип отчёта"));
    QGridLayout* typeGrid = gridOf(type);
    m_typeReport = new QRadioButton(trView("Рапорт о работе оборудования"), type);
    m_typeTable = new QRadioButton(trView("Таблица значений сигналов, оцифрованных через заданный интервал времени"), type);
    typeGrid->addWidget(normal(named(m_typeReport, "radioTypeReport")), 0, 0);
    typeGrid->addWidget(normal(named(m_typeTable, "radioTypeTable")), 1, 0);
    grid->addWidget(type, 0, 0);

    QGroupBox* interval = group("groupBoxTimeInterval", trView("Интервал времени отчёта"));
    // Columns: 0 labels, 1 time, 2 date, 4 the whole-day box, 5 the dividing line, 6 to 9 the
    // shifts, 10 the stretch. Rows 3 and 4 hold the warning and the sampling period.
    QGridLayout* g = gridOf(interval);
    auto label = [&](const char* name, const QString& text) { return normal(named(new QLabel(text, interval), name)); };
    auto button = [&](const char* name, const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, interval);
        b->setToolTip(tip);
        return normal(named(b, name));
    };
    g->addWidget(label("labelBegin", trView("Начальная точка:")), 0, 0);
    m_beginTime = new QTimeEdit(interval);
    m_beginTime->setCalendarPopup(true);
    m_beginTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    g->addWidget(normal(named(m_beginTime, "editBeginTime")), 0, 1);
    m_beginDate = new QDateEdit(interval);
    m_beginDate->setCalendarPopup(true);
    g->addWidget(normal(named(m_beginDate, "editBeginDate")), 0, 2);
    m_allDay = new QCheckBox(trView("Весь день"), interval);
    g->addWidget(normal(named(m_allDay, "checkBoxAllDay")), 0, 4);
    auto* line = new QFrame(interval);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    g->addWidget(line, 0, 5, 2, 1);
    g->addWidget(label("labelShift8H", trView("Смена 8 часов:")), 0, 6);
    g->addWidget(button("buttonShift8H_1", trView("0:00 - 8:00"), trView("Смена 1 (8 часов)")), 0, 7);
    g->addWidget(button("buttonShift8H_2", trView("8:00 - 16:00"), trView("Смена 2 (8 часов)")), 0, 8);
    g->addWidget(button("buttonShift8H_3", trView("16:00 - 0:00"), trView("Смена 3 (8 часов)")), 0, 9);
    g->addWidget(label("labelEnd", trView("Конечная точка:")), 1, 0);
    m_endTime = new QTimeEdit(interval);
    m_endTime->setCalendarPopup(true);
    m_endTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    g->addWidget(normal(named(m_endTime, "editEndTime")), 1, 1);
    m_endDate = new QDateEdit(interval);
    m_endDate->setCalendarPopup(true);
    g->addWidget(normal(named(m_endDate, "editEndDate")), 1, 2);
    g->addWidget(label("labelShift12H", trView("Смена 12 часов:")), 1, 6);
    g->addWidget(button("buttonShift12H_1", trView("8:00 - 20:00"), trView("Смена 1 (12 часов)")), 1, 7);
    g->addWidget(button("buttonShift12H_2", trView("20:00 - 8:00"), trView("Смена 2 (12 часов)")), 1, 8);
    g->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 10);
    m_warning = new QLabel(trView("<p>Начальная точка интервала<span style=\"font-weight:600;\"> должна быть меньше</span>"
                              " конечной !</p>"),
                           interval);
    m_warning->setStyleSheet(QStringLiteral("background-color: rgb(255, 187, 187);\ncolor: rgb(138, 0, 0);"));
    m_warning->setWordWrap(true);
    m_warning->setMargin(5);
    g->addWidget(normal(named(m_warning, "labelWarning")), 3, 0, 1, 6);
    m_labelPeriod = new QLabel(trView("Интервал оцифровки:"), interval);
    g->addWidget(normal(named(m_labelPeriod, "labelPeriod")), 4, 0);
    m_period = new QComboBox(interval);
    g->addWidget(normal(named(m_period, "comboBoxPeriod")), 4, 2);
    // The placeholder text is never seen: updateUI, called at the end of the constructor, replaces
    // all of it.
    m_countSamples = new QLabel(trView("%1 точек"), interval);
    g->addWidget(normal(named(m_countSamples, "labelCountSamples")), 4, 3, 1, 8);
    grid->addWidget(interval, 1, 0);

    QGroupBox* parameters = group("groupParameters", trView("Список сигналов для отчёта"));
    QGridLayout* pg = gridOf(parameters);
    m_table = new QTableView(parameters);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // removeClicked depends on whole-row selection, because selectedRows returns only rows in
    // which every column is selected.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSortingEnabled(true);
    m_table->setWordWrap(false);
    m_table->setCornerButtonEnabled(false);
    m_table->horizontalHeader()->setMinimumSectionSize(20);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    pg->addWidget(normal(named(m_table, "tableViewParameters")), 0, 0, 1, 3);
    pg->addItem(new QSpacerItem(383, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    m_append = new QPushButton(QIcon(QStringLiteral(":/Resources/plus.png")), trView("Добавить"), parameters);
    m_append->setToolTip(trView("Добавить сигналы в отчет"));
    m_append->setShortcut(QKeySequence(QStringLiteral("Ins")));
    pg->addWidget(normal(named(m_append, "buttonAppend")), 1, 1);
    m_remove = new QPushButton(QIcon(QStringLiteral(":/Resources/cross.png")), trView("Убрать"), parameters);
    m_remove->setToolTip(trView("Убрать сигналы из отчета"));
    m_remove->setShortcut(QKeySequence(QStringLiteral("Del")));
    pg->addWidget(normal(named(m_remove, "buttonRemove")), 1, 2);
    grid->addWidget(parameters, 2, 0);

    QGroupBox* saveAs = group("groupBoxSaveAs", trView("Сохранение отчёта"));
    QGridLayout* sg = gridOf(saveAs);
    // The workbook is written as ".xlsx" (no ".xls" is written): the choice names that file.
    m_saveXls = new QRadioButton(trView("Электронная таблица MS Excel (файл xlsx)"), saveAs);
    m_saveTxt = new QRadioButton(trView("Текстовая таблица (файл txt)"), saveAs);
    sg->addWidget(normal(named(m_saveXls, "radioButtonSaveAsFileXls")), 0, 0);
    sg->addWidget(normal(named(m_saveTxt, "radioButtonSaveAsFileTxt")), 1, 0);
    grid->addWidget(saveAs, 3, 0);

    QGroupBox* folder = group("groFolderReport", trView("Расположение папки отчётов"));
    QGridLayout* fg = gridOf(folder);
    m_pathFolder = new QLineEdit(folder);
    fg->addWidget(normal(named(m_pathFolder, "editPathFolder")), 0, 0);
    m_buttonPathFolder = new QPushButton(trView("Обзор"), folder);
    fg->addWidget(normal(named(m_buttonPathFolder, "buttonPathFolder")), 0, 1);
    grid->addWidget(folder, 4, 0);

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("horizontalLayout"));
    bottom->setSpacing(6);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_create = new QPushButton(QIcon(QStringLiteral(":/Resources/script.png")), trView("Создать отчёт"), this);
    m_create->setObjectName(QStringLiteral("buttonCreateReport"));
    m_create->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_create->setMinimumHeight(40);
    m_create->setFont(weighted(75));
    m_create->setIconSize(QSize(32, 32));
    bottom->addWidget(m_create);
    grid->addLayout(bottom, 5, 0);
}

// Carries state one way, from the Model to the widgets, and may be called at any time after
// construction, even when nothing has changed.
void ReportView::updateUI()
{
    const CTimeUlvoRange& range = m_model->range();
    const bool table = m_model->type() == CContext::TypeValues;
    // With a period of a day or longer the time of the end is hidden and the whole-day box cannot
    // be changed.
    const bool shortPeriod = m_model->period() < CTimeUlvoBase::Day;
    {
        const QSignalBlocker a(m_typeReport), b(m_typeTable);
        m_typeReport->setChecked(m_model->type() == CContext::TypeEquipmentWork);
        m_typeTable->setChecked(table);
    }
    const QDateTime begin = localOfTicks(range.m_Begin.m_Ticks);
    const QDateTime end = localOfTicks(range.m_End.m_Ticks);
    {
        // Without the blockers a half-updated form would be written back. If the Model moves from
        // 1 May 08:00 to 2 May 20:00, setDate alone would send 2 May with the old 08:00 still in
        // the time field.
        const QSignalBlocker a(m_beginDate), b(m_beginTime), c(m_endDate), d(m_endTime), e(m_period);
        m_beginDate->setDate(begin.date());
        m_beginTime->setTime(begin.time());
        m_endDate->setDate(end.date());
        m_endTime->setTime(end.time());
        m_period->setCurrentIndex(scaleIndexOf(m_model->period()));
    }
    // The begin date stays editable in whole-day mode: beginDateChanged then moves the range to
    // the new day.
    const bool allDay = m_allDay->isChecked();
    m_beginTime->setEnabled(!allDay);
    m_endDate->setEnabled(!allDay);
    m_endTime->setEnabled(!allDay);
    m_endTime->setVisible(shortPeriod);
    m_allDay->setEnabled(shortPeriod);
    m_labelPeriod->setVisible(table);
    m_period->setVisible(table);
    // The count as the user sees it, in 64 bits (a month at 10 ms passes 2^31).
    const qint64 points = m_model->period() > 0 ? (range.m_End.m_Ticks - range.m_Begin.m_Ticks) / m_model->period() + 1 : 0;
    // The plural form is chosen by the count as far as an int holds it; the text shows all 64 bits.
    const int plural = int(qMin<qint64>(points, std::numeric_limits<int>::max()));
    // Both ends count: one hour at a one-minute period gives 60 + 1 = 61 points. A 24-hour day
    // that ends a tick before midnight gives 23 + 1 = 24 at a one-hour period.
    QString count = QCoreApplication::translate("ReportView", "%n point(s)", nullptr, plural);
    // Above the int limit the translated text contains 2147483647, and those digits are exchanged
    // for the real count.
    if (qint64(plural) != points)
        count.replace(QString::number(plural), QString::number(points));
    m_countSamples->setText(count);
    m_countSamples->setVisible(points > 0 && table);
    // The comparison uses what the fields show, in whole seconds. A range from 10:00:00.2 to
    // 10:00:00.9 therefore counts as empty: the warning appears and the create button is hidden.
    const QDateTime shownBegin(m_beginDate->date(), m_beginTime->time(), Qt::UTC);
    const QDateTime shownEnd(m_endDate->date(), m_endTime->time(), Qt::UTC);
    m_warning->setVisible(!(shownBegin < shownEnd));
    m_remove->setEnabled(m_table->selectionModel() && m_table->selectionModel()->hasSelection());
    {
        const QSignalBlocker a(m_saveXls), b(m_saveTxt);
        m_saveTxt->setChecked(m_model->saveAs() == CContext::SaveAsText);
        m_saveXls->setChecked(m_model->saveAs() == CContext::SaveAsWorkbook);
    }
    m_create->setVisible(shownBegin < shownEnd && !m_model->parameters().isEmpty());
}

// Does not check the order of the ends. A reversed range goes to the Model as it is, and updateUI
// answers with the warning.
void ReportView::setRangeEnds(qint64 begin, qint64 end) { m_model->setRange(CTimeUlvoRange(CTimeUlvo(begin), CTimeUlvo(end))); }

void ReportView::radioTypeReportClicked(bool checked)
{
    if (checked)
        m_model->setType(CContext::TypeEquipmentWork);
}
void ReportView::radioTypeTableClicked(bool checked)
{
    if (checked)
        m_model->setType(CContext::TypeValues);
}
void ReportView::radioSaveAsXlsClicked(bool checked)
{
    if (checked)
        m_model->setSaveAs(CContext::SaveAsWorkbook);
}
void ReportView::radioSaveAsTxtClicked(bool checked)
{
    if (checked)
        m_model->setSaveAs(CContext::SaveAsText);
}

// The begin must be stored first, because the whole-day step derives the day from the Model's
// begin. With the box ticked on 1 May and 3 May picked, the range briefly runs from 3 May back to
// the end of 1 May, and then becomes all of 3 May.
void ReportView::beginDateChanged(QDate date)
{
    setRangeEnds(ticksOfLocal(date, m_beginTime->time()), m_model->range().m_End.m_Ticks);
    checkBoxAllDayClicked(m_allDay->isChecked());
}
void ReportView::beginTimeChanged(QTime time)
{
    // The end comes from the Model, not from its fields, so a fraction that they cannot show
    // (23:59:59.9999999) survives an edit of the begin.
    setRangeEnds(ticksOfLocal(m_beginDate->date(), time), m_model->range().m_End.m_Ticks);
}
void ReportView::endDateChanged(QDate date)
{
    setRangeEnds(m_model->range().m_Begin.m_Ticks, ticksOfLocal(date, m_endTime->time()));
}
void ReportView::endTimeChanged(QTime time)
{
    setRangeEnds(m_model->range().m_Begin.m_Ticks, ticksOfLocal(m_endDate->date(), time));
}

// The combo box position is also the scale index, since the constructor adds the items in the
// order of the scales.
void ReportView::periodChanged(int index)
{
    ULVO_ASSERT(0 <= index && index < kScaleCount, "ReportView::periodChanged");
    m_model->setPeriod(scale(index).period);
}

// Also called by beginDateChanged. Unticking leaves the range alone and so causes no Model signal;
// the direct updateUI is what enables the time and end fields again.
void ReportView::checkBoxAllDayClicked(bool checked)
{
    if (checked) {
        // The whole local day, to the tick before the next local midnight.
        const CTimeUlvoRange day = localDayOf(m_model->range().m_Begin);
        setRangeEnds(day.m_Begin.m_Ticks, day.m_End.m_Ticks);
    }
    updateUI();
}

// Hours count from the local midnight of the current begin. With a begin on 5 March at 14:00,
// shift(20, 32) gives 5 March 20:00 to 6 March 07:59:59.9999999; pressing it again gives the same
// range, as the begin is still on 5 March. The end is one tick short so that neighbouring shifts
// share no tick.
void ReportView::shift(int beginHours, int endHours)
{
    // setChecked sends no clicked signal, so the whole-day slot does not run and the range stays
    // as it was until the next step.
    m_allDay->setChecked(false);
    const qint64 start = localDayStart(m_model->range().m_Begin.m_Ticks);
    setRangeEnds(start + beginHours * CTimeUlvoBase::Hour, start + endHours * CTimeUlvoBase::Hour - 1);
    updateUI();
}

void ReportView::appendClicked()
{
    MainWindow* window = MainWindow::instance();
    if (window)
        window->setEnabled(false);
    // The identifiers are copied out within the inner block, so the finder is destroyed before the
    // window is enabled and the list changes.
    QList<GID_Par> chosen;
    {
        ParamFinderHolder holder;
        for (const DescribeParameter& p : holder.exec(3))
            chosen.append(p.gid());
    }
    if (window)
        window->setEnabled(true);
    m_list->appendParameters(chosen);
}

// The table's rows are in sorted order, so each must be mapped to the Model's row before it can
// index the list. All identifiers are collected before anything is removed, because the removal
// resets the table and makes its indexes invalid.
void ReportView::removeClicked()
{
    QList<GID_Par> gone;
    const QList<GID_Par>& list = m_model->parameters();
    for (const QModelIndex& row : m_table->selectionModel()->selectedRows(0)) {
        const QModelIndex source = m_proxy->mapToSource(row);
        if (source.isValid() && source.row() < list.size())
            gone.append(list.at(source.row()));
    }
    m_list->removeParameters(gone);
}

void ReportView::buttonPathFolderClicked()
{
    const QString folder = win::existingDirectory(this, QString(), m_pathFolder->text());
    // An empty path means that no folder was chosen; the stored one stays.
    if (folder.isEmpty())
        return;
    const QString native = QDir::toNativeSeparators(folder);
    Model::setPathFolderReports(native);
    m_pathFolder->setText(native);
    updateUI();
}

// The button is visible only with a valid range and at least one parameter, so just the size and
// the kind of report are left to check here.
void ReportView::buttonCreateReportClicked()
{
    // A table too large for memory or for a sheet is refused before anything runs.
    const QString refusal = ReportBuilder::refusal(m_model);
    if (!refusal.isEmpty()) {
        win::messageBoxOver(this, refusal, QStringLiteral("ReportComposer"), MB_OK | MB_ICONWARNING);
        return;
    }
    ReportBuilder* builder = m_model->createParser();
    if (!builder) {
        win::messageBoxOver(this, trView("No report can be made for this kind and output."), QStringLiteral("ReportComposer"),
                            MB_OK | MB_ICONWARNING);
        return;
    }
    // The builder passes to the main window. Without a window it has no other owner and is deleted
    // here, which is allowed because its run has not begun.
    if (MainWindow* window = MainWindow::instance())
        window->createReport(builder);
    else
        delete builder;
}

} // namespace report
