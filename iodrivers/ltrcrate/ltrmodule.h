#pragma once
// IoModule: one LTR11 ADC module in a slot of the crate; IoInput: one analog channel of it.
//
// The module opens its own connection to the module through the LTR server (Ltr11Module),
// writes the logical channel table made from its working inputs and the sampling rate, and
// starts IoEventReader, a thread that receives the raw words, converts them (LTR11_ProcessData),
// stamps every sample on a computed timeline and puts it into the module's ring. The device
// thread takes the samples out (takeSamples, through a queued signal) and hands each to the input
// of its logical channel, which scales it and sends it as a value.
//
// The ring never overwrites unread samples: a batch that does not fit is dropped, counted and
// traced. Threads: the reader writes the ring and its write index under the module's mutex, the
// device thread reads it under the same mutex; everything else runs on the device thread.
#include "platform/ltr/ltrapi.h"

#include "iodrivers/core/ioinputbase.h"
#include "iodrivers/core/iolists.h"
#include "iodrivers/core/iomodulebase.h"

#include "core/types/timeulvo.h"
#include "tracing/itracepage.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace ltrcrate {

class IoComplex;
class IoInput;
class IoModule;

struct Ltr11Sample {
    qint32 channel = 0; // position in the logical channel table
    double value = 0.0; // as the conversion returned it
    TimeUlvo time;
};

// The LTR11 API's module record and the calls the module makes on it.
class Ltr11Module {
public:
    Ltr11Module();
    ~Ltr11Module();
    Ltr11Module(const Ltr11Module&) = delete;
    Ltr11Module& operator=(const Ltr11Module&) = delete;

    void setTracer(ulvo::TracePagePtr page) { m_page = std::move(page); }
    bool open(quint32 serverAddress, quint16 port, const QByteArray& crateSerial, int slot);
    bool configure(double kHz, const quint8* table, int count);
    void close();
    int start();
    int stop();

    // The prescaler and divider of a frequency (kHz); false when no pair fits.
    static bool rateFor(double kHz, int* prescaler, int* divider);

    TLTR11& record() { return m_record; }
    QString name() const { return QString::fromLatin1(m_record.Name); }

    static constexpr int kMaxChannels = 32;

private:
    void apiError(int code) const;

    TLTR11 m_record{};
    ulvo::TracePagePtr m_page;
};

class IoEventReader : public QThread {
    Q_OBJECT
public:
    explicit IoEventReader(IoModule* module) : m_module(module) {}
    void requestStop() { m_run = false; }
    bool isRunFlagSet() const { return m_run; }
    void setRunFlag() { m_run = true; }

signals:
    void signalReadyMessages();

protected:
    void run() override;

private:
    IoModule* m_module;
    std::atomic<bool> m_run{false};
};

class IoModule : public IoModuleBase {
    Q_OBJECT
public:
    static constexpr quint32 kRingSize = 1u << 20;

    IoModule(const DescribeModule& record, IoComplex* complex);
    ~IoModule() override;

    IoInputBase* createInput(const DescribeInput& record) override;
    IoInputList* inputList() override { return &m_inputs; }
    void fillDiagStates(PropertyDiscreteParameter& property) override;
    QString statusText(int code) override;

    // Every second from the complex.
    void tick();

    int moduleStatus() const { return m_status; }
    int slot() const { return m_slot; }
    double frequency() const { return m_frequency; }
    Ltr11Module& ltr11() { return m_ltr11; }
    bool readerRunning() const { return m_reader.isRunning(); }
    quint64 droppedSamples() const { return m_dropped; }
    const std::vector<quint8>& channelTable() const { return m_table; }
    // Puts a batch into the ring when all of it fits; false (nothing written) otherwise. Reader
    // thread.
    bool putSamples(const double* values, int count, qint64* time, qint64 step);

public slots:
    void readyMessages() { takeSamples(); }

protected:
    void onStarted() override;
    void onStoped() override;
    bool applyOptions() override;

private:
    friend class IoEventReader;
    void takeSamples();
    void publish();
    void stopReader();
    IoComplex* ltrComplex() const;

    int m_status = 1;
    IoInputList m_inputs;
    Ltr11Module m_ltr11;
    qint32 m_slot = 0;
    double m_frequency = 1.0;
    IoEventReader m_reader;
    std::mutex m_ringLock;
    std::vector<Ltr11Sample> m_ring;
    quint32 m_write = 0;
    quint32 m_read = 0;
    std::atomic<quint64> m_dropped{0};
    std::vector<quint8> m_table;
    std::vector<IoInput*> m_channelInputs;
    bool m_forceStatus = false;
};

class IoInput : public IoInputBase {
public:
    IoInput(const DescribeInput& record, IoModule* module);
    ~IoInput() override;

    void onSample(const Ltr11Sample& sample);

    // (range << 6) | (mode << 4) | physical channel.
    static quint8 tableEntry(int range, int mode, int physical) { return quint8(range << 6 | mode << 4 | physical); }
    // An analog channel 0..31: its physical channel (mod 16) and mode (2 below 16, else 3).
    static bool parseAddress(const QString& text, int* physical, int* mode);
    // The sample in physical units: (max - min) × sample / 16384 + zero.
    static double scaleSample(double min, double max, double zero, double sample) { return (max - min) * sample / 16384.0 + zero; }

    quint8 tableEntry() const { return tableEntry(m_range, m_mode, m_physical); }
    bool accepted() const { return m_accepted; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double zero() const { return m_zero; }

    static constexpr unsigned kVectorCapacity = 1000;

protected:
    void onStarted() override;
    bool applyOptions() override;

private:
    bool refuse(const QString& message);

    quint8 m_mode = 0;
    quint8 m_range = 0;
    quint8 m_physical = 0;
    double m_min = 0.0;
    double m_max = 0.0;
    double m_zero = 0.0;
    bool m_accepted = false;
};

} // namespace ltrcrate
