#pragma once
// IoPrastel: reads S7 controllers through the Prastel service. A complex is one service target
// (service host and port, controller address, rack, slot); each module is one data block read
// over its own TCP connection to the service (ModuleLink): on connect it creates its inputs,
// sends one request for the byte range they cover, and the service then sends that range again
// and again at the polling period. Everything runs on the device thread.
#include "iodrivers/prastel/answerreader.h"
#include "iodrivers/prastel/modulelink.h"

#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/meterparameter.h"

namespace prastel {

class IoComplex : public ServiceComplex {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : ServiceComplex(record, std::move(page)) {}

    IoModuleBase* createModule(const DescribeModule& record) override;
    const QString& plcIp() const { return m_plcIp; }
    int rack() const { return m_rack; }
    int slot() const { return m_slot; }

protected:
    bool applyOptions() override;

private:
    QString m_plcIp;
    int m_rack = 0;
    int m_slot = 2;
};

class IoModule : public LinkModule {
    Q_OBJECT
public:
    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    // First byte and length of the range the working inputs cover; length 0 when empty.
    std::pair<int, int> dataArea() const;
    int db() const { return m_db; }
    int period() const { return m_period; }
    int answers() const { return m_answers; }
    const QByteArray& buffer() const { return m_buffer; }
    void onDataChange(const char* data, int end, int begin, const TimeUlvo& time);

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    void linkUp(QTcpSocket* socket) override;
    bool linkBytes(const QByteArray& bytes) override;
    void linkDown() override;
    void linkSilent() override;
    QString silenceText(int seconds) override;
    bool linkReapply() override;

    IoComplex* prastelComplex() const { return static_cast<IoComplex*>(complex()); }
    void onAnswer(const Answer& answer);
    void resetFrames();
    bool bindMeter(const char* key, MeterParameter& meter, const QString& what);

    int m_db = 0;
    int m_period = 1000;
    AnswerReader m_reader;
    QByteArray m_buffer;
    TimeUlvo m_lastAnswer;
    double m_answerPeriod = 0;
    int m_answers = 0;
    MeterParameter m_durationMeter;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModuleBase* module) : IoInputBase(record, module) {}

protected:
    void onStarted() override;
    bool applyOptions() override;
};

} // namespace prastel
