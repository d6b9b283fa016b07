#pragma once
// The texts of the synchronisation messages: the command table, the result codes with their
// message texts, the parser of a request's keys and the builders of request and error texts.
//
// A data text is a query text in Windows-1251: "cmd=" and the command name first, then "&key=value"
// items. Everything here is pure text work: no state, callable from any thread.
//
// Keys are matched whole. A marker such as "ERROR" or "asSlv" counts only as the key of an item of
// its own, never as a piece of a name or a value (`hasItem`), and the command name is read only
// from a first item "cmd=" (`commandOfData`): a peer cannot smuggle a marker or a command through
// a multitude name.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace syncrelay {

// Numbers of the command table; the number is the command's position.
enum Command : int {
    CmdAddData = 0,
    CmdChangeData = 1,
    CmdDataToNewId = 2,
    CmdDeleteData = 3,
    CmdOpenSubsData = 4,
    CmdCloseSubsData = 5,
    CmdOpenSubsStream = 6,
    CmdCloseSubsStream = 7,
    CmdUseMult = 8,
    CmdGetData = 9,
    CmdGetSession = 10,
    CmdEnumMult = 11,
    CmdEnumSectAtMult = 12,
    CmdFireStream = 13,
    CmdGetListEmptyId = 14,
    CmdTerminate = 15,
    CmdUnknown = 16, // a missing or unknown name
};

// The name of a command number 0..15; an empty text for any other number.
const char* commandName(int command);
// The position of `name` in the command table (exact, case-sensitive); CmdUnknown when absent.
int commandIndex(const QByteArray& name);
// The command of a data text: the value of its first item when that item's key is "cmd";
// CmdUnknown otherwise.
int commandOfData(const QByteArray& data);

// Result codes (answers of the dispatcher).
enum ResultCode : int {
    ResultOk = 0,
    ResultNoAnswer = 29, // nothing more to answer
};
// The message text of a result code ("" for codes without one).
const char* resultMessage(int code);
// How many of %1, %2, %3 the code's message uses (0 to 3).
int resultArgumentCount(int code);

// True when `text` (items separated by "&") has an item whose key (the text before its first
// "=", or the whole item) equals `key` exactly.
bool hasItem(const QByteArray& text, const QByteArray& key);
// The value of the first item of `text` with the key `key` (the text after its first "=" up to the
// next "&"); `found` tells whether there was such an item.
QByteArray itemValue(const QByteArray& text, const QByteArray& key, bool* found = nullptr);

// The arguments of a request, as parsed from its data text.
struct RequestKeys {
    QString multitude;      // multitude part of "adr"
    QString section;        // the section list as written, or the one section before an id
    QStringList sections;   // the section list split at ","
    int id = -1;            // -1 no id, -2 an id part that is not a number
    QString name;
    std::uint16_t block = 0;
    int level = 0;
    QString time;
    QString master;
    QString alias;
    int newId = -1;
};

// Parses the keys of a data text (already decoded). A non-empty item without "=" is handed to
// `unrecognised` (when given) with the text "Ключ не распознан в строке: " and the item; unknown
// keys are ignored; a key given twice keeps its last value.
void parseRequestKeys(const QString& text, RequestKeys& keys,
                      const std::function<void(const QString&)>& unrecognised = {});

// The data text of a command, answer or notification:
// "cmd=" name ["&name=" name] ["&lvl=" level | "&block=" block] "&adr=" multitude ["/" section ["/" id]].
// The name part is written when `name` is given (non-null); the level part when level is not 0,
// else the block part when block is not 0.
QByteArray buildCommandText(int command, const QString& multitude, const QString& section, int id,
                            unsigned block, const QString* name, unsigned level);

// The data text of an error answer: "ERROR=" code "&cmd=" name "&adr=" address "&msg=" message.
// The address is `address` when given, else multitude ["/" section ["/" id]]. The message is the
// code's text with %1 = `firstArgument` (or the multitude), %2 = section, %3 = id (only when the
// id is 0 or more).
QByteArray buildErrorText(int code, int command, const QString& multitude, const QString& section, int id,
                          const QString* firstArgument = nullptr, const QString* address = nullptr);

// Windows-1251 conversions of the texts this device exchanges and writes.
QString fromCp1251(const QByteArray& bytes);
QByteArray toCp1251(const QString& text);

} // namespace syncrelay
