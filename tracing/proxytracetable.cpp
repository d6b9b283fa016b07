/*
 * Turns item names, suffixes and values into QString and queues them on the TraceThread as table
 * updates, each tagged with its kind and item number. Numbers pass through the format functions
 * first: integers through setInteger, which derives the digit count from the argument's type, and
 * floating-point values through formatFloating. The value forms that must build a text first ask
 * whether messages are accepted, while names, suffixes and ready QString values need only a live
 * model. A handle registers with its model when built and must be unlinked before destruction.
 */
#include "tracing/proxytracetable.h"

#include "tracing/check.h"
#include "tracing/pendingrecords.h"
#include "tracing/tablemodel.h"
#include "tracing/tracethread.h"
#include "tracing/tracetext.h"

#include <QList>

#include <algorithm>
#include <type_traits>

namespace traceulvo {
namespace {

TraceThread& tt() { return TraceThread::instance(); }

// The widths are minimums, filled with zeros on the left. With hexWidth 2, the value 10 gives 0x0a
// in format 1 and 00001010 in format 2; a value that needs more digits is written in full, not
// cut.
QString formatBits(std::uint64_t bits, int format, int hexWidth)
{
    switch (format) {
    case 1:
        return QStringLiteral("0x") + QStringLiteral("%1").arg(bits, hexWidth, 16, QChar(u'0'));
    case 2:
        return QStringLiteral("%1").arg(bits, hexWidth * 4, 2, QChar(u'0'));
    default:
        return QString();
    }
}

} // namespace

QString formatFloating(double value, int precision)
{
    // The clamp turns a precision of -3 into 0 and one of 120 into 99.
    return QString::number(value, 'f', std::clamp(precision, 0, 99));
}

QString formatSigned(std::int64_t value, int format, int hexWidth)
{
    if (format == 0)
        return QString::number(value);
    // The cast extends the sign to 64 bits, so -1 from an int gives sixteen f digits although its
    // hexWidth is only 8.
    return formatBits(static_cast<std::uint64_t>(value), format, hexWidth);
}

QString formatUnsigned(std::uint64_t value, int format, int hexWidth)
{
    if (format == 0)
        return QString::number(value);
    return formatBits(value, format, hexWidth);
}

namespace {

// An integer's text in `format`; its hexadecimal and binary forms are as wide as the type is on
// Windows, where `long` is 32 bits wide. A `char` is signed there.
template <class T>
void setInteger(ProxyTraceTable& table, int item, T value, int format)
{
    if (!table.model() || !tt().acceptsMessages())
        return;
    constexpr bool isLong = std::is_same_v<T, long> || std::is_same_v<T, unsigned long>;
    // Two hexadecimal digits a byte: 4 for a short, 8 for an int, 16 for a long long. A long
    // counts as 4 bytes even where the compiler makes it 8, so the text does not depend on the
    // platform.
    constexpr int hexWidth = 2 * (isLong ? 4 : static_cast<int>(sizeof(T)));
    // Whether a plain char is signed depends on the compiler, so it is named here and cast to
    // signed char: the byte 0xC8 is written as -56 in decimal. The same byte in an unsigned char
    // takes the other branch and is written as 200.
    if constexpr (std::is_same_v<T, char> || std::is_signed_v<T>)
        table.setItemValue(item, formatSigned(static_cast<std::make_signed_t<T>>(value), format, hexWidth));
    else
        table.setItemValue(item, formatUnsigned(value, format, hexWidth));
}

} // namespace

ProxyTraceTable::ProxyTraceTable(TableModel* model, TraceRun* run) : TableLink(model), m_run(run)
{
    TRACEULVO_CHECK(model);
    model->addHandle(this);
}

ProxyTraceTable::~ProxyTraceTable() { TRACEULVO_CHECK(m_model.load() == nullptr); }

void ProxyTraceTable::setItemName(int item, const char* name)
{
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::ItemName, item, fromNarrow(name));
}

void ProxyTraceTable::setItemName(int item, const wchar_t* name)
{
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::ItemName, item, fromWide(name));
}

void ProxyTraceTable::setItemName(int item, const QString& name)
{
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::ItemName, item, name);
}

void ProxyTraceTable::setItemValueSuffix(int item, const char* suffix)
{
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::ItemValueSuffix, item, fromNarrow(suffix));
}

void ProxyTraceTable::setItemValueSuffix(int item, const wchar_t* suffix)
{
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::ItemValueSuffix, item, fromWide(suffix));
}

void ProxyTraceTable::setItemValueSuffix(int item, const QString& suffix)
{
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::ItemValueSuffix, item, suffix);
}

// Every value form ends in the QString form, so a value that would be dropped costs no text.
void ProxyTraceTable::setItemValue(int item, double value, int precision)
{
    if (model() && tt().acceptsMessages())
        setItemValue(item, formatFloating(value, precision));
}

void ProxyTraceTable::setItemValue(int item, float value, int precision)
{
    if (model() && tt().acceptsMessages())
        setItemValue(item, formatFloating(static_cast<double>(value), precision));
}

// The overload fixes T, and so the width: 10 in format 1 gives 0x000a as an unsigned short and
// 0x0000000a as an unsigned int.
void ProxyTraceTable::setItemValue(int item, unsigned long long value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, long long value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, unsigned int value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, int value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, unsigned long value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, long value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, unsigned short value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, short value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, unsigned char value, int format) { setInteger(*this, item, value, format); }
void ProxyTraceTable::setItemValue(int item, char value, int format) { setInteger(*this, item, value, format); }

void ProxyTraceTable::setItemValue(int item, const char* text)
{
    if (model() && tt().acceptsMessages())
        setItemValue(item, fromNarrow(text));
}

void ProxyTraceTable::setItemValue(int item, const wchar_t* text)
{
    if (model() && tt().acceptsMessages())
        setItemValue(item, fromWide(text));
}

void ProxyTraceTable::setItemValue(int item, const QString& text)
{
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::ItemValue, item, text);
}

// No model() test here: the thread is told even when the handle's page or table link is already
// null.
void ProxyTraceTable::release() { tt().releaseTable(this); }

void ProxyTraceTable::removeAllItems()
{
    // This kind of update concerns the whole table; the item 0 and the empty text only fill the
    // parameters.
    if (model())
        tt().queueTableUpdate(this, TransportMsgTable::RemoveAll, 0, QString());
}

QList<int> ProxyTraceTable::items() { return model() ? tt().tableItems(this) : QList<int>(); }

} // namespace traceulvo
