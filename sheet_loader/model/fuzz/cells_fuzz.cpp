// Cell texts from outside (workbooks): every rule answers, and what the derivations give holds
// the rules it came from.
#include "sheet_loader/model/tagsyntax.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    // An abort, unlike an assert, also fires in a build with NDEBUG, and the fuzzer records it as
    // a crash with its input.
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Initialised for its side effect: the handler is in place before the first input arrives.
const bool g_quiet = [] {
    qInstallMessageHandler(&quiet);
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte splits the input into an address and a type.
    if (size == 0)
        return 0;
    // The remainder keeps cut in 0..size-1, so the type gets at least one byte. With size 10 and a
    // first byte of 68, cut is 8: bytes 1..7 are the address, 8 and 9 the type. With cut 0 the
    // address is empty and the type includes the first byte.
    const std::size_t cut = data[0] % size;
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<int>(cut > 0 ? cut - 1 : 0)).simplified();
    const QString type = QString::fromUtf8(reinterpret_cast<const char*>(data) + cut, static_cast<int>(size - cut)).simplified();
    using namespace sheetloader;

    const QString s7 = s7DataType(type, address);
    if (!s7.isEmpty()) {
        // Holds in one direction: a pair that passes both rules may still give an empty name, when
        // its number type is unknown.
        require(isS7NumericType(type) && isS7ByteAddress(address));
        require(s7 == s7.toUpper());
    }
    const QString boolType = s7BoolDataType(type, address);
    require(boolType.isEmpty() || (isS7BoolType(type) && isS7BitAddress(address)));
    const QString s7String = s7StringDataType(type);
    require(s7String.isEmpty() || (isS7StringType(type) && !s7String.contains(QLatin1Char(' '))));
    const QString tcpString = tcpStringDataType(type);
    require(tcpString.isEmpty() || isTcpStringType(type));
    const QString opc = opcDataTypeName(type);
    require(!opc.isEmpty());
    if (isS7BitAddress(address))
        require(isS7Address(address));
    if (isS7ByteAddress(address))
        require(isS7Address(address));
    bool ok = false;
    const int offset = s7ByteOffset(address, &ok);
    // The offset rule captures at most five digits, hence 99999; a refused address must give 0,
    // not a leftover value.
    require(ok ? (offset >= 0 && offset <= 99999) : offset == 0);
    const QString area = s7AreaOfType(type);
    require(area.isEmpty() || area == QLatin1String("DBB") || area == QLatin1String("DBW") || area == QLatin1String("DBD"));
    // The answers from here to isKnownNumericType are dropped: these calls only have to return for
    // whatever text comes.
    S7::checkAdrress(address, type);
    isOpcDiscreteType(type);
    isOpcNumericType(type);
    isTcpAddress(address);
    isTcpBitAddress(address);
    isTcpBoolType(type);
    isTcpNumericType(type);
    isDisplayFormat(type);
    isKnownNumericType(type);
    const int state = stateOfStatusLetter(address).code();
    require(state == 0 || state == 1 || state == 4 || state == 5);
    return 0;
}
