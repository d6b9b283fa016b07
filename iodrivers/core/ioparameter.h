#pragma once
// IoParameter: the common base of every driver object (complex, module, input). It binds the
// object to its own record of the data server through a parameter component (CParameter), in
// queued mode with the notification window of its complex (notifywnd.h), follows the record's
// enable mark (start / stop), keeps the record's working and error marks and the record's parsed
// option string.
//
// Life: constructed -> create(window): bound and subscribed, started at once when the record is
// enabled -> started and stopped by the enable mark (onDescribeChanged) any number of times ->
// destroy(): unsubscribed, stopped, unbound -> deleted. Every stop forgets the options; the next
// start parses them again (applyOptions in the drivers' onStarted).
//
// Complexes and modules are QObjects too (their timers and signals); inputs are not: a station
// has thousands of them and each would carry a QObject's private block.
//
// Threads: the device thread only, like the window.
#include "iodrivers/core/notifywnd.h"

#include "core/model/describe.h"
#include "core/types/gid.h"
#include "core/types/options.h"
#include "runtime/aids/parameter.h"

#include <QString>

class IoParameter : public Receiver, public CParameter {
public:
    // The notification mode of a binding: queued delivery, every value event, record changes.
    static constexpr DWORD kNotifyFlags = 0x4090000;

    explicit IoParameter(const GID_Input& gid);
    ~IoParameter() override;

    // Binds the object (a second call: critical "IoParameter is created already").
    virtual void create(NotifyWnd* window);
    // Unbinds it (unbound: critical "IoParameter is destroyed already").
    virtual void destroy();

    // Starts the object when its record is valid and it is not started (sets the working mark of
    // an enabled record, then onStarted).
    void start();
    // Stops a started object (onStoped, then clears the working mark); always forgets the options.
    void stop();

    bool isStarted() const { return m_started; }
    bool isBound() const { return m_pParameter != nullptr; }
    const GID_Input& gid() const { return m_gid; }
    const Describe& describe() const { return m_describe; }
    NotifyWnd* notifyWindow() const { return m_window; }

    // Record marks (each commits only a change).
    void setWorking();
    void clearWorking();
    void setError(bool on);
    // Hands the changed record to the data server through the binding.
    void commitDescribe();

    // The parsed option string ("/key=value ...").
    void setOptions(const QString& text);
    bool hasOption(const QString& key) const { return m_options.hasOption(key); }
    bool hasOption(const char* key) const { return m_options.hasOption(QString::fromLatin1(key)); }
    QString option(const QString& key) const { return m_options.option(key); }
    QString option(const char* key) const { return m_options.option(QString::fromLatin1(key)); }
    void setOption(const QString& key, const QString& value) { m_options.setOption(key, value); }
    void removeOption(const QString& key) { m_options.removeOption(key); }
    const Options& options() const { return m_options; }

    // Receiver: the enable mark starts or stops the object.
    void onDisconnectNotify() override {}
    void onDisconnectNotify2() override {}
    void onDescribeChanged() override;
    void onValueEvent(CValueEvent*) override {}

    // CParameter: the binding is opened by create(), after its mode and reaction are set.
    int AfterCreate(void*) override { return 1; }

protected:
    virtual void onStarted() = 0;
    virtual void onStoped() = 0;
    virtual bool applyOptions() = 0;

private:
    // The record's enable mark, read under the record lock; false without a record.
    bool enabled() const;

    // Ordered by size: thousands of inputs carry them.
    Describe m_describe;
    Options m_options;
    NotifyWnd* m_window = nullptr;
    UINT_PTR m_word = 0;
    GID_Input m_gid;
    bool m_started = false;
};
