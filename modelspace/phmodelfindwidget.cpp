#include "modelspace/phmodelfindwidget.h"

#include "core/plugin/applicationconfig.h"
#include "modelspace/phspace.h"
#include "platform/winreg/regsettings.h"
#include "widgets/naturalorder.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QWidgetAction>

namespace {

const char kPatternKey[] = "Panels/PhModelFindWidget/pattern";

QString projectSettingsPath()
{
    QString path = getPathRegistryProject();
    if (!path.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive))
        path = QStringLiteral("HKEY_CURRENT_USER\\") + path;
    return path;
}

} // namespace

// ---------------------------------------------------------------------------------------------

PhModelList::PhModelList(phm::Space* space, QObject* parent) : QAbstractListModel(parent), m_space(space)
{
    getModelsFromSpace();
    if (space) {
        connect(space, &phm::Space::modelCreated, this, [this] { getModelsFromSpace(); });
        connect(space, &phm::Space::modelDeleted, this, [this] { getModelsFromSpace(); });
        // The list holds plain pointers into the space's trees: it must not outlive them.
        connect(space, &QObject::destroyed, this, [this] { getModelsFromSpace(); });
    }
}

PhModelList::~PhModelList() = default;

void PhModelList::getModelsFromSpace()
{
    beginResetModel();
    m_models.clear();
    if (m_space)
        for (auto it = m_space->regObjects().cbegin(); it != m_space->regObjects().cend(); ++it)
            if (it.value())
                m_models.append(it.value());
    endResetModel();
}

QModelIndex PhModelList::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, m_models.at(row));
}

int PhModelList::rowCount(const QModelIndex& parent) const
{
    // A flat list: nothing below a row.
    return parent.isValid() ? 0 : int(m_models.size());
}

QVariant PhModelList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_models.size())
        return QVariant();
    const phm::Model* model = m_models.at(index.row());
    if (!model)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::UserRole:
        return model->name();
    case Qt::DecorationRole:
        return QIcon(QStringLiteral(":/Resources/folder.png"));
    case Qt::ToolTipRole:
        return model->absolutePath(QStringLiteral("\\"));
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------------------------------------

ModelSortFilterModel::ModelSortFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

ModelSortFilterModel::~ModelSortFilterModel() = default;

void ModelSortFilterModel::setPattern(const QString& pattern)
{
    if (pattern == m_pattern)
        return;
    m_pattern = pattern;
    setFilterFixedString(pattern);
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

bool ModelSortFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_pattern.isEmpty())
        return true;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool ModelSortFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!left.isValid() || !right.isValid())
        return false;
    return alphaNumCompareString(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString()) < 0;
}

// ---------------------------------------------------------------------------------------------

ResultListDelegate::ResultListDelegate(QObject* parent) : HighlightTextItemDelegate(parent) {}

ResultListDelegate::~ResultListDelegate() = default;

void ResultListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(index.model());
    const auto* patterned = proxy ? dynamic_cast<const ModelSortFilterModel*>(proxy) : nullptr;
    paintHighlightText(painter, option, index, patterned ? patterned->pattern() : QString());
}

// ---------------------------------------------------------------------------------------------

PhModelFindWidget::PhModelFindWidget(phm::Space* space, QWidget* parent) : QMenu(parent), m_space(space)
{
    m_list = new PhModelList(space, this);
    m_proxy = new ModelSortFilterModel(this);
    setObjectName(QStringLiteral("menuPhModelFindWidget"));
    auto* container = new QWidget(this);
    auto* grid = new QGridLayout(container);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(container);
    m_edit->setClearButtonEnabled(true);
    m_edit->setPlaceholderText(QCoreApplication::translate("QObject", "<input name>"));
    grid->addWidget(m_edit, 0, 0);
    m_view = new QListView(container);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setItemDelegate(new ResultListDelegate(container));
    grid->addWidget(m_view, 1, 0);
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(container);
    addAction(action);

    m_proxy->setSourceModel(m_list);
    m_view->setModel(m_proxy);

    connect(m_edit, &QLineEdit::textChanged, this, &PhModelFindWidget::filterChanged);
    connect(m_view, &QListView::clicked, m_view, [this](const QModelIndex& index) { choose(index); });

    auto settings = win::openRegistrySettings(projectSettingsPath());
    m_edit->setText(settings->value(QLatin1String(kPatternKey)).toString());
}

PhModelFindWidget::~PhModelFindWidget()
{
    m_view->setModel(nullptr);
    m_proxy->setSourceModel(nullptr);
}

void PhModelFindWidget::filterChanged(const QString& text)
{
    m_proxy->setPattern(text);
    m_proxy->sort(0, Qt::AscendingOrder);
}

void PhModelFindWidget::choose(const QModelIndex& index)
{
    const QModelIndex source = m_proxy->mapToSource(index);
    auto* model = static_cast<phm::Model*>(source.internalPointer());
    m_view->clearSelection();
    if (m_space && model && m_space->findModelById(model->id()) == model)
        m_space->setCurrentModel(phm::ModelPtr(model), true);
    hide();
}

void PhModelFindWidget::closeEvent(QCloseEvent* event)
{
    {
        auto settings = win::openRegistrySettings(projectSettingsPath());
        settings->setValue(QLatin1String(kPatternKey), m_edit->text());
        settings->sync();
    }
    QMenu::closeEvent(event);
}
