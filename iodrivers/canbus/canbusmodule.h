#pragma once
// IoModule: one frequency converter (a node of the bus); IoInput: one of its parameters. The
// module gives each parameter address one of the node's 16 channels and asks the node to send it
// periodically; the node's channel data frames come back through the complex. A node silent for
// more than 30 s fails (its inputs deleted) and resumes on its next alive frame; an input without
// a value for seven seconds asks for its channel again.
#include "iodrivers/canbus/canlink.h"

#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"

#include <QList>
#include <QPair>

#include <map>

namespace canbus {

class IoComplex;
class IoInput;

class IoModule : public IoModuleBase {
    Q_OBJECT
public:
    static constexpr int kChannels = 16;

    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    // Binds the module only once the complex lets its modules start.
    void create(NotifyWnd* window) override;
    using IoModuleBase::create;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    void onAlive(const VSCOM::CanMessageRecord& record);
    void onData(const VSCOM::CanMessageRecord& record);
    void requestChannel(IoInput* input);
    void releaseChannel(IoInput* input);
    void sendFrame(const VSCOM::CanMessage& message);

    int node() const { return m_node; }
    int moduleStatus() const { return m_status; }
    int defaultPeriod() const { return m_period; }
    // The channel holding an address, -1 when none.
    int channelOf(quint16 address) const;
    IoComplex* canComplex() const;

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void publish();

    int m_node = 255;
    int m_silence = 0;
    int m_status = 0;
    int m_timerId = 0;
    int m_period = 1000;
    IoInputList m_inputs;
    std::map<quint8, quint16> m_channels;
    QList<QPair<quint16, IoInput*>> m_addresses;
    bool m_forceStatus = false;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModule* module);
    ~IoInput() override;

    void onData(const VSCOM::CanMessageRecord& record);
    void pollTick();

    quint16 parameterAddress() const { return m_address; }
    quint16 periodWord() const { return m_periodWord; }
    QString name() const { return describeInput().name(); }

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    IoModule* canModule() const { return static_cast<IoModule*>(module()); }
    bool refuse(const QString& text);

    quint16 m_address = 0;
    quint16 m_periodWord = 1000;
    int m_misses = 0;
};

} // namespace canbus
