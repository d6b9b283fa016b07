#pragma once
// The parameter wizard link: runs the parameter wizard (the device serving 0x2000000) once for a
// window and gives back the parameters chosen in it.
//
//     ParamFinderHolder holder;
//     const QList<DescribeParameter> chosen = holder.exec(3).parameters();
//
// exec() looks the wizard up, opens a link with the wizard flags (the caller's kinds, without
// selection reports, with the choice handed over and the wizard closing after it: 3 gives 0x63),
// then serves the calling thread's messages and Qt events, sleeping between them, until the
// wizard is closed or has handed over its choice. No wizard running: "Отсутствует сервис
// <Волшебник>!"; a wizard that refuses the link: "Ошибка создания интефейса IParamFinder!" (both
// on the trace pages and in a message box); the result is then empty.
//
// Threads: exec() and the destructor on the caller's thread (the GUI thread); the wizard's
// callbacks come on its own thread and are carried to the caller's thread as queued calls; the
// open link is the only state both touch (atomic). One exec() per holder.
#include "core/model/describeparametercontainer.h"
#include "core/plugin/deviceinterfaceenum.h"
#include "param_wizard/paramfinderinterface.h"

#include <QObject>

class QThread;

#include <atomic>

// Every running parameter wizard (at most 20).
using DeviceParamFinder = ulvocore::DeviceInterfaceEnumT<ParamFinderInterface, IID_ParamFinderNumber>;

class ParamFinderHolder : public QObject, public IOwnerParamFinder {
    Q_OBJECT
public:
    // The owner device whose four-argument lookup finds the wizard; null: the device runtime's.
    explicit ParamFinderHolder(IOwnerIUDevice* owner = nullptr);
    ~ParamFinderHolder() override;

    // Runs the wizard once (see above); the result stays valid while the holder lives.
    const DescribeParameterContainer& exec(int flags);
    const DescribeParameterContainer& result() const { return m_result; }

    // The flags the wizard is set up with for the caller's flags.
    static int wizardFlags(int flags) { return (flags & ~0x10) | 0x20 | 0x40; }

    // IOwnerParamFinder (the wizard's thread)
    void OnClosed() override;
    void OnSelectionChanged(DescribeParameterContainer* selection) override;
    void OnParametersChosen(DescribeParameterContainer* chosen) override;

private slots:
    void chosen(void* container);

private:
    IOwnerIUDevice* m_owner;
    QThread* m_thread; // the caller's, whose loop waits for the link's end
    std::atomic<IParamFinder*> m_finder{nullptr};
    DescribeParameterContainer m_result;
};
