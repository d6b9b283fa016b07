#pragma once
// MELSEC communication protocol frames in ASCII, format 4 (frames end in CR LF and carry a sum
// check): the read requests of one register (2C; 3C and 4C built the same way), the reading of a
// station's answer, and the monitor text of a frame. Pure functions: the link thread, the tests
// and the fuzz target use them alike.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace melsec {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEnq = 0x05;
// The one answer form read: STX "FB" station(2) "00" value(4) ETX sum(2) CR LF.
inline constexpr int kAnswerLength = 16;
// Bytes gathered for one answer at most: a line that talks longer is not answering this request.
inline constexpr int kAnswerLimit = 64;

// Low 8 bits of the sum of the bytes, as two upper-case hexadecimal digits.
QByteArray sumCheck(const QByteArray& bytes);

// The device code of a register letter ("D*", "L*"); empty for any other letter.
QByteArray deviceCode(char letter);

// The 2C read of `points` points from `head` of the register `letter` of a station.
QByteArray readFrame2C(int station, char letter, std::uint32_t head, int points = 1);
// The 3C and 4C forms of a command and subcommand.
QByteArray frame3C(int station, quint16 command, quint16 subcommand, char letter, std::uint32_t head, int points);
QByteArray frame4C(int station, quint16 command, quint16 subcommand, char letter, std::uint32_t head, int points);

enum class AnswerKind {
    Value,   // a register value
    Invalid, // no answer, another form, a wrong sum: the register is not known
    Foreign, // a whole answer naming another station: someone's late answer, not this register's
    Skip,    // the station's form with value digits that are not hexadecimal: nothing this cycle
};

struct Answer {
    AnswerKind kind = AnswerKind::Invalid;
    quint16 value = 0;
};

// Reads the answer of `station` to a one-register read.
Answer parseAnswer(const QByteArray& answer, int station);

// "Tx: " / "Rx: " and the frame as a hexadecimal dump and as text with control names.
QString frameToText(const QString& prefix, const QByteArray& frame);

} // namespace melsec
