#pragma once
// IoS7Redundant's data areas. IoModule is one area of the controller pair (a data block, an
// instance data block, the process inputs, outputs or flags): it keeps one byte range that covers
// all its inputs, reads it through the complex's active link at its polling period and hands the
// bytes to its inputs (IoInput: S7 tags decoded by the framework). Read only.
//
// Status codes: 2 working, 1 failed, 0 switched off; republished every 10 s (on the time scale).
// The polling period does not follow the time scale.
#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace s7redundant {

class IoComplex;

// The kinds of the "area" option: IB IW ID QB QW QD MB MW MD DB DI (0 to 10).
struct AreaKind {
    const char* letters;
    int code;        // the S7 library's area code
    int elementSize; // bytes
};
constexpr int kKindDB = 9;
const AreaKind& areaKind(int kind);
// The kind of two letters (case ignored), -1 when none.
int areaKindOf(const QString& letters);

// What a module reads: the area and the byte range that covers its inputs. The buffer is indexed
// by byte address from 0 and holds start + length bytes.
struct DataArea {
    int kind = 0;
    int blockNumber = 0;
    int start = 0;
    int length = 0;
    QByteArray buffer;
    int lastRack = -1; // the CPU that served the last read
    int result = 0;    // the S7 library's answer to the last read
};

class IoModule : public IoModuleBase {
    Q_OBJECT
public:
    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    // Recomputes the range from the inputs that are valid and working (held back while the
    // inputs are being built). A removed input leaves the range as it is.
    void updateRange();

    IoComplex* s7Complex() const;
    const DataArea* dataArea() const { return m_area.get(); }
    int moduleStatus() const { return m_status; }
    int period() const { return m_period; }

public slots:
    void readData();
    void writeData();
    void checkStatus();

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    void publish(int code);
    void failInputs();
    void showMeters();
    void savePeriod(int period);

    std::unique_ptr<DataArea> m_area;
    int m_status = 0;
    int m_writeStatus = 0;
    int m_period = 1000;
    bool m_holdRange = false;
    QTimer m_statusTimer;
    QTimer m_readTimer;
    QTimer m_writeTimer;
    QElapsedTimer m_readPeriodMeter;
    QElapsedTimer m_writePeriodMeter;
    qint64 m_readPeriod = 0;
    qint64 m_readDuration = 0;
    qint64 m_writePeriod = 0;
    qint64 m_writeDuration = 0;
    ulvo::ITraceTable* m_table = nullptr;
    IoInputList m_inputs;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModule* module);
    ~IoInput() override;

    // The address in data-block notation: the area forms of inputs, outputs and flags ("MW10",
    // "IB3", "Q0.1", "MX2.7") become "DBW10", "DBB3", "DBX0.1", "DBX2.7"; others stay as given.
    static QString blockNotation(const QString& address);

protected:
    void onStarted() override;
    bool applyOptions() override;

private:
    IoModule* s7Module() const { return static_cast<IoModule*>(module()); }
};

} // namespace s7redundant
