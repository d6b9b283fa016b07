/*
 * Shows the parameters of a model's components in a list and asks the data server to block or
 * unblock them. Each row stands for one CParameterLocker, whose event source is opened through the
 * dialog's receiver host. A notification reaches the locker, which calls its `changed` callback,
 * and the dialog then rereads the row with LastEvent. Sources are closed once, either when the
 * dialog finishes or in its destructor, and the callbacks are cleared before the lockers are
 * released.
 */
#include "modelspace_mfc/dialogs/lockdialog.h"

#include "core/plugin/values/receiverhost.h"
#include "modelspace_mfc/dialogs/sizememory.h"
#include "modelspace_mfc/images/imagelib.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/imagelist.h"
#include "runtime/basetypes/timeulvo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

template <>
ulvo::Heap& ulvo::HeapOwnerAllocator<phm::CParameterLocker>::heap()
{
    static Heap* const h = new Heap("unknown"); // never destroyed: see heapowner.h
    return *h;
}

PHM_BEGIN_NAMESPACE

namespace {
constexpr UINT kLockerPosts = 0x310000;
// Column 0 of a row holds a raw CParameterLocker pointer under this role. It stays valid because
// m_lockers keeps a reference for the life of the dialog.
constexpr int kLockerRole = Qt::UserRole + 1;
QString fromLocal(const CString& text) { return QString::fromStdString(cp1251::toUtf8(text.view())); }

// Falls back to the text of the GID while the source has no description, so a row has a name to
// sort by and show.
QString parameterName(PhEventSource& source)
{
    if (!source.describe().isNull())
        return source.describe().name();
    return source.gid().toString();
}
} // namespace

CParameterLocker::CParameterLocker(const Component& component)
{
    // Copying the component's event gives LastEvent something to answer before the source is
    // opened and after it is closed.
    m_source.setGID(component.GetGID());
    m_source.event() = component.Source().event();
}

CParameterLocker::~CParameterLocker() = default;

CValueEvent CParameterLocker::LastEvent()
{
    if (!m_source.getInterface())
        return m_source.event();
    // A parameter that never delivered an event is unknown (code 0), not normal.
    CValueEvent last(0, 0, CStateObject::StateUnknown);
    m_source.getLastEvent(last);
    return last;
}

void CParameterLocker::OnChgProperty(const CDescribe*)
{
    if (changed)
        changed();
}

void CParameterLocker::OnChgState(CValueEvent* event)
{
    // The block is released here, in the receiver, and its contents are not used: the callback
    // makes the row read the state again through LastEvent.
    ulvo::values::freeEventBlock(event);
    if (changed)
        changed();
}

// Defined here so that the header needs no knowledge of the size memory.
struct CDlgLockParameter::Memory {
    WTL::CDialogResizePersist size;
};

CDlgLockParameter::CDlgLockParameter(Space* space, const ComponentVector& components, QWidget* parent)
    : QDialog(parent), m_memory(std::make_unique<Memory>())
{
    setObjectName(QStringLiteral("CDlgLockParameter"));
    setWindowTitle(QString::fromUtf8("Управление блокировками"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("8035"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({QString::fromUtf8("Имя"), QString::fromUtf8("Состояние"), QString::fromUtf8("Время")});
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    m_lock = new QPushButton(QString::fromUtf8("Заблокировать"), this);
    m_lock->setObjectName(QStringLiteral("8036"));
    m_unlock = new QPushButton(QString::fromUtf8("Разблокировать"), this);
    m_unlock->setObjectName(QStringLiteral("8037"));
    auto* close = new QPushButton(QString::fromUtf8("Закрыть"), this);
    close->setObjectName(QStringLiteral("2"));
    row->addWidget(m_lock);
    row->addWidget(m_unlock);
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    m_lock->setEnabled(false);
    m_unlock->setEnabled(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_lock, &QPushButton::clicked, this, [this] { lockSelected(true); });
    connect(m_unlock, &QPushButton::clicked, this, [this] { lockSelected(false); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // A double click asks for the opposite condition: a blocked parameter is to be unblocked, one
    // in another known state blocked. State 0 (unknown) makes no request.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        auto* locker = static_cast<CParameterLocker*>(item->data(0, kLockerRole).value<void*>());
        // The low five bits are the state code; higher bits are flags and must not take part in
        // the comparison. For example, 0x43 gives code 3.
        const int code = locker->LastEvent().m_State & 0x1F;
        if (code != 0)
            requestLock(*locker, code != CStateObject::StateBlocked);
    });
    // Without a space there is no registry entry, so the size memory stays unattached and its Save
    // does nothing.
    if (space) {
        CString entry;
        space->GetRegEntry(entry);
        m_memory->size.DlgResize_Init(this, QStringLiteral("HKEY_CURRENT_USER\\") + fromLocal(entry), 8013);
    }

    m_lockers.reserve(components.size());
    for (const ComponentPtr& c : components)
        m_lockers.emplace_back(new CParameterLocker(*c));
    m_host = std::make_unique<ReceiverHost>("ph_lock");
    for (const SmartPtr<CParameterLocker>& locker : m_lockers)
        m_host->openSource(locker->Source(), kLockerPosts, locker.get());
    // Analog parameters first, then by name.
    CParameterLockerVector order = m_lockers;
    // The sort works on a copy, so m_lockers keeps the order of the components. An analog
    // parameter named "Z" comes before a discrete one named "A"; names decide only within the two
    // groups, and a parameter without a description belongs to the second.
    std::stable_sort(order.begin(), order.end(), [](const SmartPtr<CParameterLocker>& a, const SmartPtr<CParameterLocker>& b) {
        const bool aa = !a->Source().describe().isNull() && a->Source().describe().isAnalog();
        const bool ba = !b->Source().describe().isNull() && b->Source().describe().isAnalog();
        if (aa != ba)
            return aa;
        return QString::localeAwareCompare(parameterName(a->Source()), parameterName(b->Source())) < 0;
    });
    for (const SmartPtr<CParameterLocker>& locker : order) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setData(0, kLockerRole, QVariant::fromValue<void*>(locker.get()));
        const DescribeParameter& d = locker->Source().describe();
        // Picture 2 is for analog, 3 for discrete, and 4 for anything else, including a missing
        // description.
        const int picture = d.isNull() ? 4 : d.isAnalog() ? 2 : d.isDiscrete() ? 3 : 4;
        if (qApp)
            item->setIcon(0, win::imageListIcon(CImageLib::GetImageParameters(CImageLib::size16), picture));
        CParameterLocker* raw = locker.get();
        // The row is looked up by its pointer on each call instead of being fixed by number. The
        // callback holds the raw pointer because a counted one, stored inside the locker itself,
        // would keep the locker alive for ever.
        raw->changed = [this, raw] {
            for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
                if (m_list->topLevelItem(i)->data(0, kLockerRole).value<void*>() == raw)
                    updateRow(i);
            }
        };
        // The item was just appended, so its row is the last one.
        updateRow(m_list->topLevelItemCount() - 1);
    }
    for (int c = 0; c < 3; ++c)
        m_list->resizeColumnToContents(c);
}

CDlgLockParameter::~CDlgLockParameter()
{
    // The sources are closed first, so that notifications stop. The callbacks are then cleared
    // because a locker can outlive the dialog if someone else holds a reference, and its callback
    // would use a dialog that is gone.
    closeSources();
    for (const SmartPtr<CParameterLocker>& locker : m_lockers)
        locker->changed = nullptr;
}

void CDlgLockParameter::closeSources()
{
    // Both done and the destructor come here; the flag makes the second call harmless.
    if (m_closed)
        return;
    m_closed = true;
    for (const SmartPtr<CParameterLocker>& locker : m_lockers) {
        if (locker->Source().getInterface())
            m_host->closeSource(locker->Source(), locker.get());
    }
}

void CDlgLockParameter::done(int result)
{
    // The size is taken before QDialog::done hides the window.
    m_memory->size.Save();
    QDialog::done(result);
    closeSources();
}

void CDlgLockParameter::updateRow(int row)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item)
        return;
    auto* locker = static_cast<CParameterLocker*>(item->data(0, kLockerRole).value<void*>());
    item->setText(0, parameterName(locker->Source()));
    const CValueEvent last = locker->LastEvent();
    const CStateObject state(last.m_State);
    CString stateText;
    state.String(stateText, 1);
    // Bit 0x40 of the state puts an asterisk before the text: 0x43 shows "*" and the text, 0x03
    // the text alone.
    item->setText(1, ((std::uint8_t(state) & 0x40) ? QStringLiteral("*") : QString()) + fromLocal(stateText));
    if (qApp)
        item->setIcon(1, win::imageListIcon(CImageLib::GetImageState(CImageLib::size16), state.Code()));
    CTimeUlvo local;
    CString timeText;
    last.m_Time.AsLocal(local).StringAsExist(timeText);
    item->setText(2, fromLocal(timeText));
    // The new state may belong to a selected row, so the buttons have to be worked out again.
    updateButtons();
}

void CDlgLockParameter::updateButtons()
{
    // A mixed selection can enable both buttons. One blocked, two normal and one unknown row give
    // blocked = 1 and other = 2; the unknown row counts for neither.
    int blocked = 0, other = 0;
    for (QTreeWidgetItem* item : m_list->selectedItems()) {
        auto* locker = static_cast<CParameterLocker*>(item->data(0, kLockerRole).value<void*>());
        const int code = locker->LastEvent().m_State & 0x1F;
        if (code == CStateObject::StateBlocked)
            ++blocked;
        else if (code != 0)
            ++other;
    }
    m_lock->setEnabled(other > 0);
    m_unlock->setEnabled(blocked > 0);
}

void CDlgLockParameter::lockSelected(bool block)
{
    for (QTreeWidgetItem* item : m_list->selectedItems()) {
        auto* locker = static_cast<CParameterLocker*>(item->data(0, kLockerRole).value<void*>());
        const int code = locker->LastEvent().m_State & 0x1F;
        // Skips rows of unknown state and those already in the wanted condition. With block = true
        // a blocked row gives true != true, so no request is sent for it.
        if (code != 0 && (code == CStateObject::StateBlocked) != block)
            requestLock(*locker, block);
    }
}

// Only sends the request. The row is not touched here; it follows when the new state is reported.
void CDlgLockParameter::requestLock(CParameterLocker& locker, bool block) { locker.Source().lockStream(block ? 1 : 0); }

// --- the model's side -----------------------------------------------------------------------------

void Model::LockParameters()
{
    if (!qApp)
        return;
    // Keeps the model, and with it m_components, alive while the modal dialog runs its own event
    // loop.
    SmartPtr<Model> hold(this);
    auto run = [this] {
        CDlgLockParameter dialog(m_space, m_components, QApplication::activeWindow());
        win::execDialog(&dialog);
    };
    // A blocking queued call to the current thread would deadlock, so the GUI thread runs the
    // dialog directly. Any other thread waits until it is closed.
    if (QThread::currentThread() == qApp->thread())
        run();
    else
        QMetaObject::invokeMethod(qApp, run, Qt::BlockingQueuedConnection);
}

PHM_END_NAMESPACE
