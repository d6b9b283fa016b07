#pragma once
// IoDomvar: reads the blast furnace's Domvar process server. A complex is one server (address and
// port); each module is one data block of one controller, read over its own TCP connection on the
// Prastel drivers' module link (ModuleLink): on connect it creates its inputs and sends the
// request "<controller>,<block>"; the server then sends frames of that block. Everything runs
// on the device thread. Inputs are the Prastel driver's (an S7 address in the block).
#include "iodrivers/domvar/framereader.h"

#include "iodrivers/prastel/modulelink.h"
#include "iodrivers/prastel/prastel.h"

#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/meterparameter.h"

namespace domvar {

class IoComplex : public prastel::ServiceComplex {
    Q_OBJECT
public:
    IoComplex(const DescribeComplex& record, ulvo::TracePagePtr page) : ServiceComplex(record, std::move(page)) {}
    IoModuleBase* createModule(const DescribeModule& record) override;

protected:
    bool applyOptions() override;
};

class IoModule : public prastel::LinkModule {
    Q_OBJECT
public:
    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    int frames() const { return m_frames; }
    const QByteArray& buffer() const { return m_buffer; }
    const QString& plc() const { return m_plc; }
    int db() const { return m_db; }
    // The request's bytes as the trace shows them: "53 48 2c 31 35 30  'SH,150'".
    static QString requestText(const QByteArray& request);

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    void linkUp(QTcpSocket* socket) override;
    bool linkBytes(const QByteArray& bytes) override;
    void linkDown() override;
    QString silenceText(int seconds) override;
    bool linkReapply() override;

    bool refuse(const QString& reason);
    void onFrame(const Frame& frame);
    void resetFrames();

    QString m_plc;
    int m_db = 0;
    FrameReader m_reader;
    QByteArray m_buffer;
    TimeUlvo m_lastFrame;
    int m_frames = 0;
};

} // namespace domvar
