/*
 * Translates the synchronisation messages between wire text and values, in both directions.
 * Command numbers and result codes go through two constant tables, which the builders and
 * commandOfData consult. Incoming bytes can be searched as they are with commandOfData and
 * itemValue, or decoded with fromCp1251 and taken apart by parseRequestKeys. Outgoing texts are
 * assembled as QString, with addressText supplying the address, and encoded to Windows-1251 as the
 * last step. Nothing is kept between calls, so they need no particular order.
 */
#include "syncrelay/requesttext.h"

#include "core/types/stringconvert.h"

#include <cstring>

namespace syncrelay {

namespace {

// The position in this table is the command number, so the order must follow the Command enum:
// position 9 is "getData" and CmdGetData is 9. The assertion below compares only the number of
// entries; two swapped names would still build and exchange their commands.
const char* const kCommandNames[] = {
    "addData",      "changeData", "dataToNewId",   "deleteData", "openSubsData",   "closeSubsData",
    "openSubsStream", "closeSubsStream", "useMult", "getData",   "getSession",     "enumMult",
    "enumSectAtMult", "fireStream", "getListEmptyId", "terminate",
};
static_assert(sizeof(kCommandNames) / sizeof(kCommandNames[0]) == CmdUnknown);

struct Message {
    int code;
    const char* text;
    int arguments;
};

// The last column must cover the highest placeholder in the text, because buildErrorText leaves
// placeholders above that count unfilled. Codes absent here, such as 0, 1 and 5, give an empty
// text and a count of 0.
const Message kMessages[] = {
    {2, "new Id Not Found", 0},
    {3, "No Subs at Client", 0},
    {4, "MULTITUDE is empty string", 0},
    {7, "MULTITUDE <%1> not exist", 1},
    {8, "At MULTITUDE <%1> no DATA", 1},
    {9, "SECTION <%1/  > is empty string", 1},
    {10, "SECTION <%1/ %2> not exist", 2},
    {11, "At SECTION <%1/ %2> no DATA", 2},
    {12, "ID not recognized <%1/ %2>", 2},
    {13, "DATA not exists for ID-s <%1/ %2>", 2},
    {14, "ID <%1/ %2/ %3> not exist", 3},
    {15, "DATA not exists for ID <%1/ %2/ %3>", 3},
    {16, "DATA exists for ID <%1/ %2/ %3>", 3},
    {17, "Offline Master=%1", 1},
    {18, "MULTITUDE <%1> already used", 1},
    {19, "For MULTITUDE <%1> In BlockAdd ReadRawData", 1},
    {20, "My MASTER can not be a other", 0},
    {21, "I can not be a other MASTER", 0},
    {22, "Alias=%1&Multitude=%2", 2},
    {23, "No New Id At BlockCat", 0},
    {24, "Invalid BlockCat", 0},
    {25, "ID <%1/ %2/ %3> Busy BlockCat", 3},
};

const Message* messageOf(int code)
{
    for (const Message& m : kMessages)
        if (m.code == code)
            return &m;
    return nullptr;
}

// The address text: multitude ["/" section ["/" id]].
QString addressText(const QString& multitude, const QString& section, int id)
{
    // An id is written only behind a section: ("m", "", 3) gives "m", ("m", "s", -1) gives "m/s"
    // and ("m", "s", 3) gives "m/s/3".
    QString text = multitude;
    if (!section.isEmpty()) {
        text += QLatin1Char('/') + section;
        if (id >= 0)
            text += QLatin1Char('/') + QString::number(id);
    }
    return text;
}

} // namespace

const char* commandName(int command)
{
    if (command < 0 || command >= CmdUnknown)
        return "";
    return kCommandNames[command];
}

int commandIndex(const QByteArray& name)
{
    for (int i = 0; i < CmdUnknown; ++i)
        if (name == kCommandNames[i])
            return i;
    return CmdUnknown;
}

int commandOfData(const QByteArray& data)
{
    if (!data.startsWith("cmd="))
        return CmdUnknown;
    // The search starts behind the four characters of "cmd=". In "cmd=getData&adr=x" the end is
    // 11, so seven characters, "getData", are looked up.
    int end = data.indexOf('&', 4);
    if (end < 0)
        end = data.size();
    return commandIndex(data.mid(4, end - 4));
}

const char* resultMessage(int code)
{
    const Message* m = messageOf(code);
    return m ? m->text : "";
}

int resultArgumentCount(int code)
{
    const Message* m = messageOf(code);
    return m ? m->arguments : 0;
}

bool hasItem(const QByteArray& text, const QByteArray& key)
{
    bool found = false;
    itemValue(text, key, &found);
    return found;
}

QByteArray itemValue(const QByteArray& text, const QByteArray& key, bool* found)
{
    int start = 0;
    // A start equal to the size is still examined: it is the empty item of an empty text or after
    // a trailing "&". The next start is then size + 1, which ends the loop.
    while (start <= text.size()) {
        int end = text.indexOf('&', start);
        if (end < 0)
            end = text.size();
        const int eq = text.indexOf('=', start);
        // An "=" at or beyond the item's end belongs to a later item. In "asSlv&toWB=5" the first
        // item ends at 5 and the "=" found is at 10, so the whole item "asSlv" is the key.
        const int keyEnd = (eq >= 0 && eq < end) ? eq : end;
        if (keyEnd - start == key.size() && std::memcmp(text.constData() + start, key.constData(), key.size()) == 0) {
            if (found)
                *found = true;
            // An item without "=" and one with nothing after it both give an empty value; only
            // `found` tells them from a missing key.
            return keyEnd < end ? text.mid(keyEnd + 1, end - keyEnd - 1) : QByteArray();
        }
        start = end + 1;
    }
    if (found)
        *found = false;
    return QByteArray();
}

void parseRequestKeys(const QString& text, RequestKeys& keys, const std::function<void(const QString&)>& unrecognised)
{
    // A reused RequestKeys must not carry values of an earlier request into this one.
    keys = RequestKeys();
    const QStringList elements = text.split(QLatin1Char('&'), Qt::KeepEmptyParts);
    for (const QString& element : elements) {
        const QStringList parts = element.split(QLatin1Char('='), Qt::KeepEmptyParts);
        const QString key = parts.at(0).trimmed();
        if (parts.size() == 1) {
            if (!key.isEmpty() && unrecognised)
                unrecognised(QStringLiteral("Ключ не распознан в строке: ") + element);
            continue;
        }
        const QString value = parts.at(1).trimmed();
        bool ok = false;
        if (key == QLatin1String("name")) {
            keys.name = value;
        } else if (key == QLatin1String("block")) {
            const unsigned short block = value.toUShort(&ok);
            keys.block = ok ? block : 0;
        } else if (key == QLatin1String("time")) {
            keys.time = value;
        } else if (key == QLatin1String("master")) {
            keys.master = value;
        } else if (key == QLatin1String("alias")) {
            keys.alias = value;
        } else if (key == QLatin1String("lvl")) {
            const int level = value.toInt(&ok);
            keys.level = ok ? level : 0;
        } else if (key == QLatin1String("newId")) {
            const int newId = value.toInt(&ok);
            keys.newId = ok ? newId : -1;
        } else if (key == QLatin1String("adr")) {
            keys.multitude = value;
            // A second "adr" replaces the first completely; without these resets its section or id
            // could remain beside the new multitude.
            keys.section.clear();
            keys.sections.clear();
            keys.id = -1;
            const int slash = value.indexOf(QLatin1Char('/'));
            if (slash >= 0) {
                keys.section = value.mid(slash + 1).trimmed();
                keys.multitude = value.left(slash).trimmed();
            }
            if (!keys.section.isEmpty()) {
                keys.sections = keys.section.split(QLatin1Char(','), Qt::KeepEmptyParts);
                const int idSlash = keys.section.indexOf(QLatin1Char('/'));
                // An id is looked for only when a single section is named. "m/a/3" gives section
                // "a" and id 3, while "m/a/3,b/4" keeps id -1 and the section text "a/3,b/4".
                if (idSlash >= 0 && keys.sections.size() == 1) {
                    const QString t = keys.section.mid(idSlash + 1).trimmed();
                    const int id = t.toInt(&ok);
                    // Ids count from 0: a negative number is as foreign as a word.
                    if (ok && id >= 0)
                        keys.id = id;
                    else
                        keys.id = t.isEmpty() ? -1 : -2;
                    // With -2 the section keeps the unread part, so "m/a/x" leaves "a/x" for the
                    // caller. "m/a/" counts as no id and leaves "a".
                    if (keys.id != -2)
                        keys.section = keys.section.left(idSlash).trimmed();
                }
            }
        }
    }
}

QByteArray buildCommandText(int command, const QString& multitude, const QString& section, int id, unsigned block,
                            const QString* name, unsigned level)
{
    QString text = QStringLiteral("cmd=") + QLatin1String(commandName(command));
    if (name)
        text += QStringLiteral("&name=") + *name;
    // The level wins when both are set. Command 9 for "f", "s", 2 with block 1, level 0 and no
    // name gives "cmd=getData&block=1&adr=f/s/2".
    if (level != 0)
        text += QStringLiteral("&lvl=") + QString::number(level);
    else if (block != 0)
        text += QStringLiteral("&block=") + QString::number(block);
    text += QStringLiteral("&adr=") + addressText(multitude, section, id);
    return toCp1251(text);
}

QByteArray buildErrorText(int code, int command, const QString& multitude, const QString& section, int id,
                          const QString* firstArgument, const QString* address)
{
    // `address` changes only the "adr" part; the message below still draws on multitude, section
    // and id. Code 16 with command 0 for "tanks", "s1", 0 gives
    // "ERROR=16&cmd=addData&adr=tanks/s1/0&msg=DATA exists for ID <tanks/ s1/ 0>".
    QString text = QStringLiteral("ERROR=") + QString::number(code) + QStringLiteral("&cmd=") +
                   QLatin1String(commandName(command)) + QStringLiteral("&adr=") +
                   (address ? *address : addressText(multitude, section, id)) + QStringLiteral("&msg=");
    QString message = QString::fromLatin1(resultMessage(code));
    const int n = resultArgumentCount(code);
    // Placeholders are filled one at a time so that a name holding "%2" is not filled again.
    QString filled;
    for (int i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (c == QLatin1Char('%') && i + 1 < message.size()) {
            const QChar d = message.at(i + 1);
            if (d == QLatin1Char('1') && n >= 1) {
                filled += firstArgument ? *firstArgument : multitude;
                ++i;
                continue;
            }
            if (d == QLatin1Char('2') && n >= 2) {
                filled += section;
                ++i;
                continue;
            }
            // With a negative id the test fails and "%3" is copied to the answer as it stands.
            if (d == QLatin1Char('3') && n >= 3 && id >= 0) {
                filled += QString::number(id);
                ++i;
                continue;
            }
        }
        filled += c;
    }
    return toCp1251(text + filled);
}

QString fromCp1251(const QByteArray& bytes)
{
    return TextCodecWindows1251::instance()->toUnicode(bytes);
}

QByteArray toCp1251(const QString& text)
{
    return TextCodecWindows1251::instance()->fromUnicode(text);
}

} // namespace syncrelay
