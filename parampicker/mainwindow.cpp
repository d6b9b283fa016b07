/*
 * Lets the user pick parameters from a table narrowed by a folder or registrator tree on the left
 * and a text pattern on the right. A change of tab, tree item or type filter starts one shared
 * timer, whose timeout builds a filter chain for the open tab and hands it to the table's view.
 * The pattern takes a separate path and is applied by the Find button, by Enter or when settings
 * load. Labels and button states are recomputed from the view and its models after changes.
 * Settings are read once the event loop runs and written when the dialog finishes.
 */
#include "parampicker/mainwindow.h"

#include "parampicker/parameterslistmodel.h"
#include "parampicker/parametersview.h"
#include "parampicker/trees.h"
#include "parampicker/vocabularywords.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "core/plugin/applicationconfig.h"
#include "core/types/corelog.h"
#include "platform/winreg/regsettings.h"
#include "runtime/environment/projectenv.h"
#include "widgets/export/tableexportfiledialog.h"

#include <QCheckBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCodec>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Registry group under the project's path, shared by loadSettings and saveSettings. Changing it
// leaves the values already stored behind, so the dialog would start with its defaults.
const char kGroup[] = "ManagerParameter";
// The largest 32-bit unsigned value, 2^32 - 1. It is stored when a tree has no current folder or
// station; a value absent from the registry is read as 0 instead.
constexpr uint kEmptyIdentifier = 4294967295u;
// Bit 15 of the flags passed to setFilterParameterList. It chooses the selection mode and is
// tested apart from the parameter types.
constexpr uint kSingleSelection = 0x8000;

// The project's name for the window title. Its bytes are decoded as Windows-1251; without a name
// or that codec the result is empty, and the title keeps its separators around the gap.
QString projectName()
{
    const char* name = project::GetName();
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    if (!name || !codec)
        return QString();
    return codec->toUnicode(name);
}

} // namespace

// The widgets must exist before the signals are connected, so setupUi comes first. The timer is
// created even earlier, in the initializer list, because the slots and lambdas below start it.
MainWindow::MainWindow(QWidget* parent) : QDialog(parent), m_listTimer(new QTimer(this))
{
    setupUi();
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(". ") + projectName() + QStringLiteral(". ") +
                   tr("Manager parameters"));
    m_viewParameters->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Starting a running timer begins its 300 ms again, so a burst of changes gives one refresh.
    // With changes at 0, 100 and 250 ms, the list is filtered once, at about 550 ms.
    m_listTimer->setSingleShot(true);
    m_listTimer->setInterval(300);

    auto restart = [this] { m_listTimer->start(); };
    connect(m_tabWidget, &QTabWidget::currentChanged, this, restart);
    connect(m_listTimer, &QTimer::timeout, this, &MainWindow::applyDescribeFilterParameterList);
    // A tree on the hidden tab may change its current item without a refresh, since that tree does
    // not take part in the filter. Opening its tab starts the timer through currentChanged, and
    // the new item is read then.
    connect(m_viewFolders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (m_tabWidget->currentWidget() == m_tabFolders)
            m_listTimer->start();
    });
    connect(m_viewRegistrators->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (m_tabWidget->currentWidget() == m_tabRegistrators)
            m_listTimer->start();
    });
    // Typing does not filter the list; it only refreshes the state, which enables Find when the
    // text differs from the applied pattern.
    connect(m_editFilterPattern, &QLineEdit::textChanged, this, &MainWindow::updateStateParameterList);
    // Enter goes through the button's click(), which does nothing on a disabled button, so a
    // pattern already in force is not applied again.
    connect(m_editFilterPattern, &QLineEdit::returnPressed, m_buttonFilterApply, &QToolButton::click);
    connect(m_buttonFilterApply, &QToolButton::clicked, this, &MainWindow::applyPatternFilterParameterList);
    ParametersListModel* list = m_viewParameters->listModel();
    connect(list, &QAbstractItemModel::rowsInserted, this, &MainWindow::updateStateParameterList);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateStateParameterList);
    connect(list, &QAbstractItemModel::dataChanged, this, &MainWindow::updateStateParameterList);
    connect(list, &QAbstractItemModel::modelReset, this, &MainWindow::updateStateParameterList);
    connect(list, &ParametersListModel::totalListChanged, this, &MainWindow::updateStateParameterList);
    // The filter's rows follow the list's after it; the counter of shown rows reads the filter.
    connect(m_viewParameters->filterModel(), &QAbstractItemModel::layoutChanged, this,
            &MainWindow::updateStateParameterList);
    connect(m_viewParameters->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateStateParameterList);
    connect(m_buttonExportToFile, &QToolButton::clicked, this, &MainWindow::exportToFile);
    // The signal is clicked and not toggled: updateStateParameterList sets the tick from code, and
    // with toggled that would call back into the view.
    connect(m_checkBoxFullName, &QCheckBox::clicked, m_viewParameters, &ParametersView::setFullNameParameter);

    updateStateParameterList();
    // The words may still be in the making when the dialog opens. The completer is then attached
    // when the build reports its end, and the edit works without completion until that time.
    VocabularyWords* vocabulary = VocabularyWords::instance();
    if (vocabulary->isBuilt())
        updateCompleterEditPattern();
    else
        connect(vocabulary, &VocabularyWords::progressBuildFinished, this, &MainWindow::updateCompleterEditPattern);
    // The zero timer delays loading until control returns to the event loop, after the constructor
    // and whatever the caller does directly after it. With the dialog as context, nothing runs if
    // it is destroyed first.
    QTimer::singleShot(0, this, &MainWindow::loadSettings);
}

// The child widgets are deleted by the QWidget base destructor, after this class's own members are
// gone. Signals sent by the models during that time would run slots on a half-destroyed dialog, so
// they are cut here, while everything still exists.
MainWindow::~MainWindow()
{
    // Late notices of the list no longer reach the dialog.
    m_viewParameters->listModel()->disconnect(this);
    m_viewParameters->filterModel()->disconnect(this);
    if (m_viewParameters->selectionModel())
        m_viewParameters->selectionModel()->disconnect(this);
    m_listTimer->stop();
}

// Builds the whole widget tree in code and connects the signals that end the dialog. The member
// pointers set here are used without a null check by the other methods, so each must be set before
// this returns.
void MainWindow::setupUi()
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    resize(924, 765);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/wizard.ico")));
    setSizeGripEnabled(true);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    // The splitter spans both grid columns of row 0. Row 1 holds the export button in column 0 and
    // OK and Cancel in column 1.
    grid->addWidget(m_splitter, 0, 0, 1, 2);

    // A widget created with the splitter as parent is inserted into it by itself, so creation
    // order is screen order: this pane must be made before the right one. The saved splitter state
    // relies on the same order.
    auto* left = new QWidget(m_splitter);
    left->setObjectName(QStringLiteral("widget_2"));
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setSpacing(1);
    leftBox->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = new QTabWidget(left);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_tabWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Created without a parent because addTab below hands the page to the tab widget, which then
    // owns it.
    m_tabFolders = new QWidget;
    m_tabFolders->setObjectName(QStringLiteral("tabFolders"));
    auto* foldersGrid = new QGridLayout(m_tabFolders);
    foldersGrid->setSpacing(6);
    foldersGrid->setContentsMargins(0, 0, 0, 0);
    m_viewFolders = new FoldersView(m_tabFolders);
    m_viewFolders->setObjectName(QStringLiteral("viewFolders"));
    foldersGrid->addWidget(m_viewFolders, 0, 0);
    m_tabWidget->addTab(m_tabFolders, QIcon(QStringLiteral(":/Resources/folder.png")), tr("Folders"));
    m_tabRegistrators = new QWidget;
    m_tabRegistrators->setObjectName(QStringLiteral("tabRegistrators"));
    auto* registratorsGrid = new QGridLayout(m_tabRegistrators);
    registratorsGrid->setSpacing(6);
    registratorsGrid->setContentsMargins(0, 0, 0, 0);
    m_viewRegistrators = new RegistratorsView(m_tabRegistrators);
    m_viewRegistrators->setObjectName(QStringLiteral("viewRegistrators"));
    registratorsGrid->addWidget(m_viewRegistrators, 0, 0);
    m_tabWidget->addTab(m_tabRegistrators, QIcon(QStringLiteral(":/Resources/computer.png")), tr("Registrators"));
    // The casts give the list one element type, as the two views are of different classes and the
    // loop's type could not be deduced otherwise.
    for (QTreeView* tree : {static_cast<QTreeView*>(m_viewFolders), static_cast<QTreeView*>(m_viewRegistrators)}) {
        tree->setFrameShape(QFrame::NoFrame);
        tree->setSortingEnabled(true);
        tree->setAnimated(true);
        tree->header()->setDefaultSectionSize(16);
        tree->header()->setMinimumSectionSize(16);
    }
    m_viewFolders->header()->setProperty("showSortIndicator", true);
    leftBox->addWidget(m_tabWidget);
    auto* strip = new QWidget(left);
    strip->setObjectName(QStringLiteral("widget_3"));
    strip->setMinimumHeight(21);
    leftBox->addWidget(strip);

    auto* right = new QWidget(m_splitter);
    right->setObjectName(QStringLiteral("widget"));
    QSizePolicy rightPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The left pane keeps a stretch of 0, so extra width from enlarging the window goes to the
    // parameter table.
    rightPolicy.setHorizontalStretch(1);
    right->setSizePolicy(rightPolicy);
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setSpacing(2);
    rightBox->setContentsMargins(0, 0, 0, 0);
    auto* patternRow = new QHBoxLayout;
    patternRow->setSpacing(6);
    patternRow->setContentsMargins(0, -1, 0, -1);
    m_editFilterPattern = new QLineEdit(right);
    m_editFilterPattern->setObjectName(QStringLiteral("editFilterPattern"));
    m_editFilterPattern->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_editFilterPattern->setClearButtonEnabled(false);
    m_editFilterPattern->setPlaceholderText(tr("<filter>"));
    patternRow->addWidget(m_editFilterPattern, 1);
    m_buttonFilterApply = new QToolButton(right);
    m_buttonFilterApply->setObjectName(QStringLiteral("buttonFilterApply"));
    m_buttonFilterApply->setIcon(QIcon(QStringLiteral(":/Resources/find.png")));
    m_buttonFilterApply->setText(tr("Find"));
    m_buttonFilterApply->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_buttonFilterApply->setAutoRaise(true);
    patternRow->addWidget(m_buttonFilterApply);
    rightBox->addLayout(patternRow);

    m_viewParameters = new ParametersView(right);
    m_viewParameters->setObjectName(QStringLiteral("viewParameters"));
    m_viewParameters->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_viewParameters->setMouseTracking(true);
    m_viewParameters->setContextMenuPolicy(Qt::CustomContextMenu);
    m_viewParameters->setStyleSheet(QString());
    m_viewParameters->setFrameShape(QFrame::StyledPanel);
    m_viewParameters->setFrameShadow(QFrame::Plain);
    m_viewParameters->setLineWidth(1);
    // Double click is left out of the edit triggers because it accepts the dialog; with it, the
    // same gesture would also ask for an editor.
    m_viewParameters->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    m_viewParameters->setDragDropMode(QAbstractItemView::DragOnly);
    m_viewParameters->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_viewParameters->setShowGrid(false);
    m_viewParameters->setSortingEnabled(true);
    m_viewParameters->setWordWrap(false);
    m_viewParameters->setCornerButtonEnabled(false);
    m_viewParameters->horizontalHeader()->setProperty("showSortIndicator", true);
    m_viewParameters->horizontalHeader()->setStretchLastSection(true);
    m_viewParameters->verticalHeader()->setVisible(false);
    m_viewParameters->verticalHeader()->setDefaultSectionSize(20);
    m_viewParameters->verticalHeader()->setMinimumSectionSize(20);
    rightBox->addWidget(m_viewParameters, 1);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->setContentsMargins(-1, -1, 3, -1);
    m_checkBoxFullName = new QCheckBox(right);
    m_checkBoxFullName->setObjectName(QStringLiteral("checkBoxFullName"));
    m_checkBoxFullName->setText(tr("Полное имя параметра"));
    statusRow->addWidget(m_checkBoxFullName);
    statusRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_labelSelectedParameter = new QLabel(right);
    m_labelSelectedParameter->setObjectName(QStringLiteral("labelSelectedParameter"));
    m_labelSelectedParameter->setFrameShape(QFrame::StyledPanel);
    m_labelSelectedParameter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRow->addWidget(m_labelSelectedParameter);
    m_labelTotalParameter = new QLabel(right);
    m_labelTotalParameter->setObjectName(QStringLiteral("labelTotalParameter"));
    m_labelTotalParameter->setFrameShape(QFrame::StyledPanel);
    statusRow->addWidget(m_labelTotalParameter);
    rightBox->addLayout(statusRow);

    auto* exportRow = new QHBoxLayout;
    m_buttonExportToFile = new QToolButton(this);
    m_buttonExportToFile->setObjectName(QStringLiteral("buttonExportToFile"));
    m_buttonExportToFile->setIcon(QIcon(QStringLiteral(":/Resources/document-export.png")));
    m_buttonExportToFile->setText(tr("Export to file..."));
    m_buttonExportToFile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_buttonExportToFile->setAutoRaise(true);
    exportRow->addWidget(m_buttonExportToFile);
    exportRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(exportRow, 1, 0);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addWidget(m_buttonBox, 1, 1);

    // Tab 1 is Registrators, as Folders was added first. The constructor connects currentChanged
    // after this, so the choice starts no refresh. loadSettings later replaces it with the stored
    // tab, or with 0 if none is stored.
    m_tabWidget->setCurrentIndex(1);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_viewParameters, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // Only a row of the table, which the click has just selected, accepts.
        if (index.isValid() && !m_viewParameters->selectedParameters().isEmpty())
            accept();
    });
}

// Splits the flags into parameter types and the selection mode, and puts `filter` behind the type
// filter as the next link. The chain is rebuilt only if the types or the `filter` pointer differ,
// so repeating a call with the same arguments does not reload the list.
void MainWindow::setFilterParameterList(uint flags, AbstractFilterDescibeList* filter)
{
    const uint types = flags & DescribeParameter::ShowFlagParameterMask;
    // The cast is valid because m_typeFilter is given nothing but a FilterByType, in the
    // assignment below. Storing another filter class there would break it.
    auto* current = static_cast<DescribeParameterList::FilterByType*>(m_typeFilter.get());
    if (!current || current->flags() != types || current->next() != filter) {
        // No type is a warning and not a refusal: the filter is still installed and the refresh
        // still started.
        if (types == 0)
            ulvoWarning("MainWindow::setFilterParameterList") << "flags" << flags << "name no parameter type: nothing is listed";
        m_typeFilter = new DescribeParameterList::FilterByType(types, filter);
        m_listTimer->start();
    }
    // Stands outside the comparison above, so a call that changes just the selection bit takes
    // effect without a refresh of the list.
    m_singleSelection = (flags & kSingleSelection) != 0;
    m_viewParameters->setSelectionMode(m_singleSelection ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
}

QList<DescribeParameter> MainWindow::selectedParameterList() const { return m_viewParameters->selectedParameters(); }

// OK, Cancel and closing the visible window all end here, so the layout and filter are kept even
// when the choice is cancelled. Saving comes first, while the dialog is still shown, because
// QDialog::done hides it.
void MainWindow::done(int result)
{
    saveSettings();
    QDialog::done(result);
}

// Runs when the timer expires. It makes a new filter on every run, with the type filter as its
// next link, and reads the tree's current item now and not when the timer was started.
void MainWindow::applyDescribeFilterParameterList()
{
    AbstractFilterDescibeList* filter = nullptr;
    // Just the open tab supplies a filter. For Registrators the station's identifier is cut to its
    // low 16 bits: 0x00010005 gives 5, so identifiers that differ in the high half alone select
    // the same registrator.
    if (m_tabWidget->currentWidget() == m_tabFolders)
        filter = new DescribeParameterList::FilterByFolderContents(m_viewFolders->currentGidFolder(), m_typeFilter.get());
    else if (m_tabWidget->currentWidget() == m_tabRegistrators)
        filter = new DescribeParameterList::FilterByRegistrator(
            static_cast<unsigned short>(m_viewRegistrators->currentGidRegistrator().toUINT() & 0xFFFF),
            m_typeFilter.get());
    else
        return;
    qInfo().noquote() << "applyDescribeFilterParameterList" << "(file:" << __FILE__ << "line:" << __LINE__
                      << "func:" << Q_FUNC_INFO << ")";
    m_viewParameters->applyDescribeFilter(filter);
}

// The state is refreshed explicitly because Find depends on the applied pattern, which can change
// even when the same rows stay visible and the models have nothing to report.
void MainWindow::applyPatternFilterParameterList()
{
    qInfo("applyPatternFilterParameterList");
    m_viewParameters->applyPattern(m_editFilterPattern->text());
    updateStateParameterList();
}

// Recomputes every label and button from the view and keeps no counters of its own, so the many
// signals connected to it may arrive in any order or repeatedly.
void MainWindow::updateStateParameterList()
{
    // selectedRows(0) gives one index per fully selected row, so a row counts once whatever its
    // number of columns. Without a selection model the count is 0, which disables OK.
    const int selected =
        m_viewParameters->selectionModel() ? m_viewParameters->selectionModel()->selectedRows(0).size() : 0;
    const int shown = m_viewParameters->visibleCount();
    // The second number is the rows left by the filters, not the whole list: 2 selected of 40
    // shown reads "Selected: 2 / 40", while the total has its own label.
    m_labelSelectedParameter->setText(tr("Selected: <b>%1</b> / <b>%2</b>").arg(selected).arg(shown));
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(selected > 0);
    m_buttonExportToFile->setEnabled(shown > 0);
    m_checkBoxFullName->setChecked(m_viewParameters->fullNameParameter());
    m_buttonFilterApply->setEnabled(m_editFilterPattern->text() != m_viewParameters->appliedPattern());
    m_labelTotalParameter->setText(tr("Total: <b>%1</b>").arg(m_viewParameters->totalCount()));
}

// Gives the pattern edit a completer over the vocabulary's words as they are at this call; words
// added later need another call. The dialog is its parent and so keeps it alive.
void MainWindow::updateCompleterEditPattern()
{
    VocabularyWords* vocabulary = VocabularyWords::instance();
    // Leaves the edit's present completer untouched if the build ended without a usable
    // vocabulary.
    if (!vocabulary->isBuilt()) {
        ulvoWarning("MainWindow::updateCompleterEditPattern") << "Vocabulary words is not builded";
        return;
    }
    auto* completer = new QCompleter(vocabulary->words(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(15);
    completer->setWrapAround(false);
    m_editFilterPattern->setCompleter(completer);
}

// exec() blocks until the export dialog closes, so it can live on the stack. The button leading
// here is disabled while no row is shown.
void MainWindow::exportToFile()
{
    TableExportFileDialog dialog(QStringLiteral("ManagerParameter"), m_viewParameters);
    dialog.exec();
}

// Counterpart of saveSettings; keys and value types must match there. Changes of tab or tree item
// made here restart the same timer, so they end in one refresh, which comes after the pattern has
// been applied.
void MainWindow::loadSettings()
{
    const auto settings = win::openRegistrySettings(getPathRegistryProject());
    settings->beginGroup(QLatin1String(kGroup));
    // Without a stored geometry the window keeps the size from setupUi, 924 by 765; the splitter
    // below is treated alike.
    const QVariant geometry = settings->value(QStringLiteral("geometry"));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    const QVariant splitter = settings->value(QStringLiteral("splitterState"));
    if (splitter.isValid())
        m_splitter->restoreState(splitter.toByteArray());
    m_tabWidget->setCurrentIndex(settings->value(QStringLiteral("currentTabIndex"), 0).toInt());
    m_viewFolders->setCurrentGidFolder(GID_Folder(settings->value(QStringLiteral("currentGidFolder"), 0).toUInt()));
    m_viewRegistrators->setCurrentGidRegistrator(
        GID_Station(settings->value(QStringLiteral("currentGidRegistrator"), 0).toUInt()));
    m_editFilterPattern->setText(settings->value(QStringLiteral("filterPattern")).toString());
    // Applied directly and not through the Find button, so the stored pattern is in force without
    // a click and the button ends up disabled if the view reports the same text.
    m_viewParameters->applyPattern(m_editFilterPattern->text());
    // Set on the view alone; the check box takes its tick from the view in the update that
    // follows.
    m_viewParameters->setFullNameParameter(settings->value(QStringLiteral("fullNameParameter"), false).toBool());
    updateStateParameterList();
}

void MainWindow::saveSettings()
{
    const auto settings = win::openRegistrySettings(getPathRegistryProject());
    settings->beginGroup(QLatin1String(kGroup));
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("splitterState"), m_splitter->saveState());
    settings->setValue(QStringLiteral("currentTabIndex"), m_tabWidget->currentIndex());
    // An empty identifier is written as kEmptyIdentifier, so "nothing chosen" is stored explicitly
    // and replaces the folder of an earlier session. The station below follows the same rule.
    const GID_Folder folder = m_viewFolders->currentGidFolder();
    settings->setValue(QStringLiteral("currentGidFolder"), folder.isEmpty() ? kEmptyIdentifier : folder.toUINT());
    const GID_Station registrator = m_viewRegistrators->currentGidRegistrator();
    settings->setValue(QStringLiteral("currentGidRegistrator"),
                       registrator.isEmpty() ? kEmptyIdentifier : registrator.toUINT());
    settings->setValue(QStringLiteral("filterPattern"), m_editFilterPattern->text());
    settings->setValue(QStringLiteral("fullNameParameter"), m_viewParameters->fullNameParameter());
    // Writes the values out now instead of leaving it to the settings object's own time.
    settings->sync();
}
