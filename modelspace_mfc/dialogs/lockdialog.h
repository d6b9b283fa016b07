#pragma once
// The parameter lock dialog ("Управление блокировками"): the parameters of one model's components
// with their state and the time of their last event; the user locks or unlocks the selected ones.
// Both generations run it modally over their lockers (one per component); they differ in the
// first column (the name alone, or "<station.number> name") and in the key their space gives for
// the remembered size ("dialog_8013_cx", "dialog_8013_cy" in "<key>\Custom").
//
//   CParameterLockerVector lockers;                        // one per component, its last event
//   CDlgLockParameter dialog(lockers, space->getRegEntry(), LockRowName::IdAndName, window);
//   win::execDialog(&dialog);
//
// The lockers' event sources are opened when the dialog is built and closed by "Закрыть" (or
// when the dialog goes); their state notifications refresh the rows in the dialog's thread,
// through a receiver host of the dialog's own. A row whose state code is neither 0 (no data) nor
// 3 (locked) can be locked, one in state 3 unlocked; a double click toggles such a row. GUI
// thread only.
#include "core/plugin/values/receiverimpl.h"
#include "core/types/heapowner.h"
#include "modelspace_mfc/dialogs/sizememory.h"
#include "modelspace_mfc/generation.h"
#include "modelspace_mfc/history/pheventsource.h"
#include "tracing/mvc/queryguid.h"
#include "tracing/mvc/refcount.h"

#include <QDialog>

#include <memory>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class ReceiverHost;

PHM_BEGIN_NAMESPACE

class CDlgLockParameter;

// One parameter of the dialog: its event source and the row it refreshes.
class PHM_API CParameterLocker : public SafeRefCountImpl<IRefCount>,
                                 public ReceiverImpl,
                                 public ulvo::HeapOwnerAllocator<CParameterLocker> {
public:
    // The source gets the parameter and, as its current event, `last` (not opened yet).
    CParameterLocker(const GID_Par& gid, const CValueEvent& last);
    ~CParameterLocker() override;

    using ulvo::HeapOwnerAllocator<CParameterLocker>::operator new;
    using ulvo::HeapOwnerAllocator<CParameterLocker>::operator delete;

    PhEventSource& source() { return m_source; }
    const PhEventSource& source() const { return m_source; }
    // The state code of the last event (low five bits).
    int stateCode() const;

    // IReceiver: a state change or a changed record refreshes the row; other notifications are
    // counted as not handled (and their payload given back).
    void OnChgProperty(const CDescribe* record) override;
    void OnChgState(CValueEvent* event) override;
    void OnChgValue(CValueEvent* event) override;
    void OnChgVector(CVectorEvent* vector) override;
    void OnResetBlink(CValueEvent* event) override;
    EventSource* eventSource() override { return &m_source; }

private:
    friend class CDlgLockParameter;
    PhEventSource m_source;
    CDlgLockParameter* m_owner = nullptr;
};

using CParameterLockerVector = std::vector<SmartPtr<CParameterLocker>>;

enum class LockRowName { Name, IdAndName };

class PHM_API CDlgLockParameter : public QDialog {
public:
    static constexpr int IDD = 8013;

    // `registryEntry`: the key below which "\Custom" keeps the size (a path "HKEY_CURRENT_USER\..."
    // or one below HKEY_CURRENT_USER).
    CDlgLockParameter(CParameterLockerVector lockers, const QString& registryEntry, LockRowName form,
                      QWidget* parent);
    ~CDlgLockParameter() override;

    QTreeWidget* list() const { return m_list; }
    QPushButton* lockButton() const { return m_lock; }
    QPushButton* unlockButton() const { return m_unlock; }
    QPushButton* closeButton() const { return m_close; }
    // In the order of the rows: analog parameters first, then by name.
    const CParameterLockerVector& lockers() const { return m_lockers; }
    // Notifications this dialog does not handle, since it was built.
    int unhandledNotifications() const { return m_unhandled; }

    // "Закрыть": closes every source, then the dialog (Cancel).
    void reject() override;

    // The row of the locker, refreshed from its last event.
    void refresh(CParameterLocker* locker);
    void lockSelected();
    void unlockSelected();

private:
    friend class CParameterLocker;
    void noteUnhandled();
    void updateButtons();
    void closeSources();
    QTreeWidgetItem* rowOf(const CParameterLocker* locker) const;
    CParameterLocker* lockerOf(const QTreeWidgetItem* item) const;

    CParameterLockerVector m_lockers;
    LockRowName m_form;
    std::unique_ptr<ReceiverHost> m_host;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_lock = nullptr;
    QPushButton* m_unlock = nullptr;
    QPushButton* m_close = nullptr;
    WTL::CDialogResizePersist m_size;
    int m_parameterImages = 0;
    int m_unhandled = 0;
    bool m_open = false;
};

PHM_END_NAMESPACE
