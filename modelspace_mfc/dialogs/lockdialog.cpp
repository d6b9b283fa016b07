#include "modelspace_mfc/dialogs/lockdialog.h"

#include "core/plugin/values/receiverhost.h"
#include "core/types/corelog.h"
#include "core/types/stateobject.h"
#include "core/types/stringconvert.h"
#include "modelspace_mfc/images/imagelib.h"
#include "platform/ui/imagelist.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/events/vector.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

PHM_BEGIN_NAMESPACE

namespace {

// What the sources post: state changes and record changes, batched.
constexpr UINT kPosts = 0x310000;

QString u8(const char* text) { return QString::fromUtf8(text); }

} // namespace

// ---------------------------------------------------------------------------------------------

CParameterLocker::CParameterLocker(const GID_Par& gid, const CValueEvent& last)
{
    m_source.setGID(gid);
    m_source.event() = last;
}

CParameterLocker::~CParameterLocker() = default;

int CParameterLocker::stateCode() const { return m_source.event().m_State & 0x1F; }

void CParameterLocker::OnChgProperty(const CDescribe*)
{
    if (m_owner)
        m_owner->refresh(this);
}

void CParameterLocker::OnChgState(CValueEvent* event)
{
    if (event)
        m_source.event() = *event;
    ulvo::values::freeEventBlock(event);
    if (m_owner)
        m_owner->refresh(this);
}

void CParameterLocker::OnChgValue(CValueEvent* event)
{
    ReceiverImpl::OnChgValue(event);
    if (m_owner)
        m_owner->noteUnhandled();
}

void CParameterLocker::OnChgVector(CVectorEvent* vector)
{
    ReceiverImpl::OnChgVector(vector);
    if (m_owner)
        m_owner->noteUnhandled();
}

void CParameterLocker::OnResetBlink(CValueEvent* event)
{
    ReceiverImpl::OnResetBlink(event);
    if (m_owner)
        m_owner->noteUnhandled();
}

// ---------------------------------------------------------------------------------------------

CDlgLockParameter::CDlgLockParameter(CParameterLockerVector lockers, const QString& registryEntry, LockRowName form,
                                     QWidget* parent)
    : QDialog(parent), m_lockers(std::move(lockers)), m_form(form), m_host(std::make_unique<ReceiverHost>("CDlgLockParameter"))
{
    setObjectName(QStringLiteral("CDlgLockParameter"));
    setWindowTitle(u8("Управление блокировками"));
    resize(572, 357);
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels({u8("Имя"), u8("Состояние"), u8("Время")});
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout();
    m_lock = new QPushButton(u8("Заблокировать"), this);
    m_lock->setObjectName(QStringLiteral("lock"));
    m_unlock = new QPushButton(u8("Разблокировать"), this);
    m_unlock->setObjectName(QStringLiteral("unlock"));
    m_close = new QPushButton(u8("Закрыть"), this);
    m_close->setObjectName(QStringLiteral("close"));
    buttons->addWidget(m_lock);
    buttons->addWidget(m_unlock);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_lock, &QPushButton::clicked, this, [this] { lockSelected(); });
    connect(m_unlock, &QPushButton::clicked, this, [this] { unlockSelected(); });
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        CParameterLocker* locker = lockerOf(item);
        if (!locker || locker->stateCode() == 0)
            return;
        locker->source().lockStream(locker->stateCode() == 3 ? 0 : 1);
    });

    m_size.DlgResize_Init(this, registryEntry, IDD);
    m_parameterImages = CImageLib::kParameters;

    // The sources first (their records name and type the rows), then the rows in their order.
    for (const SmartPtr<CParameterLocker>& locker : m_lockers)
        if (locker) {
            locker->m_owner = this;
            m_host->openSource(locker->source(), kPosts, locker.get());
        }
    m_open = true;
    std::stable_sort(m_lockers.begin(), m_lockers.end(),
                     [](const SmartPtr<CParameterLocker>& a, const SmartPtr<CParameterLocker>& b) {
                         if (!a || !b)
                             return bool(a) && !b;
                         const bool analogA = a->source().describe().isAnalog();
                         const bool analogB = b->source().describe().isAnalog();
                         if (analogA != analogB)
                             return analogA;
                         return a->source().describe().name() < b->source().describe().name();
                     });
    for (const SmartPtr<CParameterLocker>& locker : m_lockers) {
        if (!locker)
            continue;
        auto* item = new QTreeWidgetItem(m_list);
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(locker.get())));
        const DescribeParameter& d = locker->source().describe();
        const int image = d.isAnalog() ? 2 : d.isDiscrete() ? 3 : 4;
        item->setIcon(0, win::imageListIcon(CImageLib::GetImageParameters(1), image));
        refresh(locker.get());
    }
    for (int column = 0; column < 3; ++column)
        m_list->resizeColumnToContents(column);
    updateButtons();
}

CDlgLockParameter::~CDlgLockParameter()
{
    closeSources();
    for (const SmartPtr<CParameterLocker>& locker : m_lockers)
        if (locker)
            locker->m_owner = nullptr;
}

void CDlgLockParameter::closeSources()
{
    if (!m_open)
        return;
    m_open = false;
    for (const SmartPtr<CParameterLocker>& locker : m_lockers)
        if (locker && locker->source().getInterface())
            m_host->closeSource(locker->source(), locker.get());
}

void CDlgLockParameter::reject()
{
    closeSources();
    QDialog::reject();
}

QTreeWidgetItem* CDlgLockParameter::rowOf(const CParameterLocker* locker) const
{
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        if (m_list->topLevelItem(row)->data(0, Qt::UserRole).value<void*>() == locker)
            return m_list->topLevelItem(row);
    return nullptr;
}

CParameterLocker* CDlgLockParameter::lockerOf(const QTreeWidgetItem* item) const
{
    return item ? static_cast<CParameterLocker*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void CDlgLockParameter::refresh(CParameterLocker* locker)
{
    QTreeWidgetItem* item = rowOf(locker);
    if (!item)
        return;
    const PhEventSource& source = locker->source();
    const QString name = source.describe().name();
    if (m_form == LockRowName::IdAndName)
        item->setText(0, QStringLiteral("<%1> %2").arg(source.gid().toString(), name));
    else
        item->setText(0, name);
    const CValueEvent& event = source.event();
    const StateObject state(event.m_State);
    QString text = state.toString(CStateObjectBase::ViewName);
    if (event.m_State & 0x40)
        text.prepend(QLatin1Char('*'));
    item->setText(1, text);
    item->setIcon(1, win::imageListIcon(CImageLib::GetImageState(1), event.m_State & 0x1F));
    CTimeUlvo local;
    event.m_Time.AsLocal(local);
    CString when;
    local.StringAsExist(when, CTimeUlvoBase::ETimeView(0));
    item->setText(2, TextCodecWindows1251::instance()->toUnicode(when.GetString()));
    updateButtons();
}

void CDlgLockParameter::updateButtons()
{
    bool canLock = false;
    bool canUnlock = false;
    for (QTreeWidgetItem* item : m_list->selectedItems())
        if (CParameterLocker* locker = lockerOf(item)) {
            const int code = locker->stateCode();
            canLock = canLock || (code != 0 && code != 3);
            canUnlock = canUnlock || code == 3;
        }
    m_lock->setEnabled(canLock);
    m_unlock->setEnabled(canUnlock);
}

void CDlgLockParameter::lockSelected()
{
    for (QTreeWidgetItem* item : m_list->selectedItems())
        if (CParameterLocker* locker = lockerOf(item); locker && locker->stateCode() != 0 && locker->stateCode() != 3)
            locker->source().lockStream(1);
}

void CDlgLockParameter::unlockSelected()
{
    for (QTreeWidgetItem* item : m_list->selectedItems())
        if (CParameterLocker* locker = lockerOf(item); locker && locker->stateCode() == 3)
            locker->source().lockStream(0);
}

void CDlgLockParameter::noteUnhandled()
{
    ++m_unhandled;
    ulvoWarning("CDlgLockParameter::OnNotifyFromEventSource") << QStringLiteral("(count=%1), unwork=%2").arg(1).arg(1);
}

PHM_END_NAMESPACE
