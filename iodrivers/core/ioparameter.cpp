#include "iodrivers/core/ioparameter.h"

#include "core/types/corelog.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/components/dllloaders.h"

IoParameter::IoParameter(const GID_Input& gid) : m_gid(gid) {}

IoParameter::~IoParameter()
{
    // The subclasses destroy() in their own destructors, where their stop still runs; here only
    // the binding is let go (onStoped is no longer there to call).
    if (m_pParameter) {
        m_pParameter->SetMode(0);
        m_pParameter->SetReaction(nullptr, 0, 0);
        if (m_window && m_word)
            m_window->remove(m_word);
        CParameter::Release();
    }
}

void IoParameter::create(NotifyWnd* window)
{
    if (m_pParameter) {
        ulvoCritical("IoParameter::create") << "IoParameter is created already";
        return;
    }
    m_window = window;
    if (m_window)
        m_word = m_window->add(this);
    if (!CParameter::Create(m_gid.toCGID_Input(), nullptr) || !m_pParameter) {
        ulvoCritical("IoParameter::create") << "no binding for" << m_gid.toString();
        return;
    }
    m_pParameter->SetMode(kNotifyFlags);
    m_pParameter->SetReaction(m_window ? m_window->handle() : nullptr, NotifyWnd::kBaseMessage, m_word);
    m_pParameter->Open();
    CDescribe* record = nullptr;
    m_pParameter->GetDescribe(&record);
    m_describe = Describe(record);
    if (enabled())
        start();
}

void IoParameter::destroy()
{
    if (!m_pParameter) {
        ulvoCritical("IoParameter::destroy") << "IoParameter is destroyed already";
        return;
    }
    m_pParameter->SetMode(0);
    m_pParameter->SetReaction(nullptr, 0, 0);
    if (m_window && m_word)
        m_window->remove(m_word);
    m_word = 0;
    stop();
    CParameter::Release();
    m_describe = Describe();
}

void IoParameter::start()
{
    if (!m_describe.isValid() || m_started)
        return;
    m_started = true;
    setWorking();
    onStarted();
}

void IoParameter::stop()
{
    if (m_describe.isValid() && m_started) {
        m_started = false;
        onStoped();
        clearWorking();
    }
    m_options.clear();
}

// The record is the data server's, which other threads read and write under the record lock: a
// mark is read and written in place under it, with its write-back.
void IoParameter::setWorking()
{
    CRecordLockGuard hold;
    if (m_describe.isValid() && m_describe.isEnableWork() && !m_describe.isWorking()) {
        m_describe.setWorking(true);
        commitDescribe();
    }
}

void IoParameter::clearWorking()
{
    CRecordLockGuard hold;
    if (m_describe.isValid() && m_describe.isWorking()) {
        m_describe.setWorking(false);
        commitDescribe();
    }
}

void IoParameter::setError(bool on)
{
    CRecordLockGuard hold;
    if (m_describe.isValid() && m_describe.isError() != on) {
        m_describe.setError(on);
        commitDescribe();
    }
}

void IoParameter::commitDescribe()
{
    if (m_pParameter)
        m_pParameter->UpdateDescribe();
}

void IoParameter::setOptions(const QString& text)
{
    m_options.clear();
    m_options = Options::fromString(text);
}

bool IoParameter::enabled() const
{
    CRecordLockGuard hold;
    return m_describe.isValid() && m_describe.isEnableWork();
}

void IoParameter::onDescribeChanged()
{
    if (!m_describe.isValid())
        return;
    // Read under the record lock, acted on after it.
    if (enabled())
        start();
    else
        stop();
}
