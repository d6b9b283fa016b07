#pragma once
// The table handles given to callers (ulvo::ITraceTable): item updates are queued for the trace
// thread; a handle turns dead, doing nothing, when its table ends.
#include "tracing/itracepage.h"
#include "tracing/modellink.h"

#include <QString>

#include <cstdint>

namespace traceulvo {

class TraceRun;

// The texts of the numeric setItemValue forms. Floating-point values: fixed notation with
// `precision` digits after the point (a negative precision counts as 0). Integers: format 0
// decimal; 1 "0x" and lower-case hexadecimal digits zero-padded to `hexWidth`; 2 base 2
// zero-padded to 4 * `hexWidth` digits; in formats 1 and 2 a negative value is written as its
// 64-bit two's complement; any other format gives an empty text.
QString formatFloating(double value, int precision);
QString formatSigned(std::int64_t value, int format, int hexWidth);
QString formatUnsigned(std::uint64_t value, int format, int hexWidth);

class ProxyTraceTable final : public ulvo::ITraceTable, public TableLink {
public:
    // Made by the trace thread under the tracer lock: joins the table's handles.
    ProxyTraceTable(TableModel* model, TraceRun* run);
    ~ProxyTraceTable() override;

    TraceRun* run() const { return m_run; }

    void setItemName(int item, const char* name) override;
    void setItemName(int item, const wchar_t* name) override;
    void setItemName(int item, const QString& name) override;
    void setItemValueSuffix(int item, const char* suffix) override;
    void setItemValueSuffix(int item, const wchar_t* suffix) override;
    void setItemValueSuffix(int item, const QString& suffix) override;
    void setItemValue(int item, double value, int precision) override;
    void setItemValue(int item, float value, int precision) override;
    void setItemValue(int item, unsigned long long value, int format) override;
    void setItemValue(int item, long long value, int format) override;
    void setItemValue(int item, unsigned int value, int format) override;
    void setItemValue(int item, int value, int format) override;
    void setItemValue(int item, unsigned long value, int format) override;
    void setItemValue(int item, long value, int format) override;
    void setItemValue(int item, unsigned short value, int format) override;
    void setItemValue(int item, short value, int format) override;
    void setItemValue(int item, unsigned char value, int format) override;
    void setItemValue(int item, char value, int format) override;
    void setItemValue(int item, const char* text) override;
    void setItemValue(int item, const wchar_t* text) override;
    void setItemValue(int item, const QString& text) override;
    void release() override;
    void removeAllItems() override;
    QList<int> items() override;

private:
    TraceRun* const m_run;
};

} // namespace traceulvo
