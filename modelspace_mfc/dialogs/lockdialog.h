#pragma once
// The lock dialog ("Управление блокировками"): the parameters of one model's components with
// their present states and last times, kept live while it is open, blocked and unblocked on
// request. A request goes to the data server through the parameter's event source; the rows
// change only when the data server reports the new state. GUI thread: the lockers' event sources
// are opened through a receiver host of the dialog's own thread.
#include "core/plugin/values/receiverimpl.h"
#include "core/types/heapowner.h"
#include "modelspace_mfc/history/pheventsource.h"
#include "modelspace_mfc/model/model.h"

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;
class QTreeWidget;
class ReceiverHost;

PHM_BEGIN_NAMESPACE
class CParameterLocker;
PHM_END_NAMESPACE

namespace ulvo {
template <>
PHM_API Heap& HeapOwnerAllocator<phm::CParameterLocker>::heap();
}

PHM_BEGIN_NAMESPACE

class Space;

// One listed parameter: its own event source, starting from the component's last event.
class PHM_API CParameterLocker : public CRefCountImpl<IRefCount>, public ReceiverImpl, public ulvo::HeapOwnerAllocator<CParameterLocker> {
public:
    explicit CParameterLocker(const Component& component);
    ~CParameterLocker() override;
    using ulvo::HeapOwnerAllocator<CParameterLocker>::operator new;
    using ulvo::HeapOwnerAllocator<CParameterLocker>::operator delete;

    PhEventSource& Source() { return m_source; }
    // The last event: from the data server while the source is open, else the copied one.
    CValueEvent LastEvent();
    // Called for the notifications of kinds 0 (properties) and 8 (state).
    std::function<void()> changed;

    void OnChgProperty(const CDescribe*) override;
    void OnChgState(CValueEvent* event) override;
    EventSource* eventSource() override { return &m_source; }

private:
    PhEventSource m_source;
};

using CParameterLockerVector = std::vector<SmartPtr<CParameterLocker>>;

class PHM_API CDlgLockParameter : public QDialog {
public:
    CDlgLockParameter(Space* space, const ComponentVector& components, QWidget* parent = nullptr);
    ~CDlgLockParameter() override;

    QTreeWidget* list() const { return m_list; }
    QPushButton* lockButton() const { return m_lock; }
    QPushButton* unlockButton() const { return m_unlock; }
    const CParameterLockerVector& lockers() const { return m_lockers; }

    // Blocks (true) or unblocks the selected rows that are not in that condition already.
    void lockSelected(bool block);
    void done(int result) override;

protected:
    // The request to the data server (EventSource::lockStream); tests watch it.
    virtual void requestLock(CParameterLocker& locker, bool block);

private:
    void updateRow(int row);
    void updateButtons();
    void closeSources();

    CParameterLockerVector m_lockers;
    std::unique_ptr<ReceiverHost> m_host;
    QTreeWidget* m_list;
    QPushButton* m_lock;
    QPushButton* m_unlock;
    struct Memory;
    std::unique_ptr<Memory> m_memory;
    bool m_closed = false;
};

PHM_END_NAMESPACE
