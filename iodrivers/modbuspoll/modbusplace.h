#pragma once
// The place of a Modbus input record, its external address "{f}:{address}": f the function that
// reads it (1 coils, 2 discrete inputs, 3 holding registers, 4 input registers, 6 a register the
// driver only writes), address 0...65535. One reading of that form and one rule of which places
// take a written value, for the driver and for whoever offers a write to a user (the web server).
// Header only, so that a reader of the rule needs no link to the driver.
#include <QRegularExpression>
#include <QString>

namespace modbuspoll {

// Holding registers (3) and coils (1) are the places a Modbus slave lets a peer write; the driver
// writes a value there and reads it back with its next poll.
inline bool takesWrittenValues(int function) { return function == 3 || function == 1; }

struct Place {
    int function = -1; // -1: the address is not of the form
    int address = -1;

    bool isValid() const { return function > 0; }
    bool takesWrittenValues() const { return modbuspoll::takesWrittenValues(function); }
};

// The place an external address names; an invalid one for any other text (surrounding blanks
// are ignored).
inline Place placeOf(const QString& extAddress)
{
    static const QRegularExpression kAddress(QStringLiteral("^([1-46]):(\\d{1,5})$"));
    const QRegularExpressionMatch m = kAddress.match(extAddress.trimmed());
    const int number = m.hasMatch() ? m.captured(2).toInt() : -1;
    if (!m.hasMatch() || number > 65535)
        return Place{};
    return Place{m.captured(1).toInt(), number};
}

} // namespace modbuspoll
