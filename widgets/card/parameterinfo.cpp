/*
 * Builds the information card of one parameter as HTML-like markup in two forms: one returns a
 * QString, the other writes Windows-1251 bytes into a CString. In both, getInfo() takes the
 * heading from title() and hands over to the analog or the discrete parser, which adds the scale
 * and thresholds or the table of states. Small helpers write the cell of a threshold's algorithm.
 * The flags pass unchanged through these calls, and the QString parsers also read m_event to mark
 * what applies now. Apart from the card, showParameterInfo() opens the parameter's web page at the
 * address that pageAddress() puts together.
 */
#include "widgets/card/parameterinfo.h"

#include "core/model/borderalgorithm.h"
#include "core/model/conversiondiscrete.h"
#include "core/model/describefolder.h"
#include "core/plugin/projectconfig.h"
#include "core/types/projectenv.h"
#include "core/types/stateobject.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/win/shell.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <optional>
#include <sstream>

namespace {

const TextCodecWindows1251& codec() { return *TextCodecWindows1251::instance(); }

// The length is passed along, so the text is not measured again up to a zero byte.
QString from8(const CString& text) { return codec().toUnicode(text.GetString(), text.GetLength()); }

// The escaping of the 8-bit card: "<" and ">" only.
QString escape8(QString text)
{
    // Neither replacement contains "<" or ">", so the second pass leaves the result of the first
    // alone. "&" stays as it is: "a<b & c" becomes "a&lt;b & c".
    return text.replace(QLatin1Char('<'), QLatin1String("&lt;")).replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

// Without leading zeros: 0x0080ff is written as "80ff".
QString hex(std::uint32_t value) { return QString::number(value, 16); }

// A QColor as the 8-bit layer's number 65536 * blue + 256 * green + red.
std::uint32_t colourNumber(const QColor& c)
{
    // Red lies in the lowest byte, the reverse of the "#rrggbb" notation. Red 255, green 128 and
    // blue 0 give 0x0080ff.
    return std::uint32_t(c.blue()) << 16 | std::uint32_t(c.green()) << 8 | std::uint32_t(c.red());
}

// One border row of the analog card. The key is also what the row's caption, colours and algorithm
// record are chosen by; "marked" says that the current value lies in this border's band.
struct Threshold {
    const char* key;
    double value;
    bool active;
    bool marked;
};

} // namespace

CParameterInfo::CParameterInfo(const GID_Par& gid, const DescribeParameter& describe, const CValueEvent& event)
    : m_gid(gid), m_describe(describe), m_event(event)
{
}

CParameterInfo::~CParameterInfo() = default;

// Moves each channel, alpha included, by k/256 of its distance to 255. With k from 0 to 256 the
// result stays within 0 to 255: channel 0 becomes 178 for k = 179 and 76 for k = 77, and 255 stays
// 255.
QColor CParameterInfo::lighter(const QColor& colour, int k)
{
    auto up = [k](int c) { return c + k * (255 - c) / 256; };
    return QColor(up(colour.red()), up(colour.green()), up(colour.blue()), up(colour.alpha()));
}

// Uses the parameter's own number format when it has an analog block and the plain stream format
// otherwise. The result is cut to 64 characters.
QString CParameterInfo::numberText(float value) const
{
    std::ostringstream out;
    if (const CPropertyAnalogParameter* block = m_describe.propertyAnalog().ptr())
        block->ValueTo(value, out);
    else
        out << value;
    return QString::fromStdString(out.str()).left(64);
}

// Bit 0x01 asks for the folder path and the name, 0x02 for the name alone, and 0x01 wins when both
// are set. Bit 0x04 appends the value, so the result is empty when none of the three is set.
QString CParameterInfo::title(unsigned int flags) const
{
    QString text;
    if (flags & 0x01)
        text = DescribeFolder::fullName(m_describe.gidFolder(), QStringLiteral("\\")) + QLatin1Char('\\') + m_describe.name();
    else if (flags & 0x02)
        text = m_describe.name();
    if (flags & 0x04) {
        CString value;
        // The unit is asked for on analog parameters only.
        m_event.ToString(value, m_describe.isAnalog() ? "%Value %Unit" : "%Value", m_describe.ptr());
        text += QLatin1Char(' ') + from8(value);
    }
    return text;
}

// Bits 0x01, 0x02 and 0x04 choose the heading's text (see title()). 0x08 adds the state, 0x10 a
// line with the GID, 0x20 the scale, 0x40 the thresholds and 0x80 the table of discrete states.
QString CParameterInfo::getInfo(unsigned int flags)
{
    QString result;
    if (flags & 0x10)
        result = QStringLiteral("<b>GID&lt;%1&gt;</b><br>").arg(m_gid.toString());
    QString head = title(flags);
    // Without a title there is no heading at all, and bit 0x08 has no effect.
    if (!head.isEmpty()) {
        // Escaped before the GID prefix is added, because that prefix already contains entities
        // and would otherwise be escaped twice.
        head = head.toHtmlEscaped();
        // Without a description the heading has to say which parameter is meant, unless bit 0x10
        // has already printed the GID.
        if (!(flags & 0x10) && DescribeParameter::isNullDescribe(m_describe))
            head = QStringLiteral("GID&lt;") + m_gid.toString() + QStringLiteral("&gt;. ") + head;
        if (flags & 0x08) {
            const CStateObject state(m_event.m_State);
            CString stateText;
            state.String(stateText, 1);
            // The texts go in with one call of arg(), which fills the places in a single pass. A
            // "%1" inside a parameter name is therefore not taken for a place to fill.
            result += QStringLiteral("<table><tr><td align=center valign=middle width=20><ilst index=%1></td><td><b>"
                                     "<font color=0x%2>%3<br>%4</font></b></td></tr></table>")
                          .arg(QString::number(state.Code()), hex(state.Property().m_BackColor), head,
                               from8(stateText).toHtmlEscaped());
        } else {
            result += QStringLiteral("<b>%1</b><br>").arg(head);
        }
    }
    // The parsers' markup is added to the heading. For a parameter of neither kind the text is
    // assigned instead, so it is all that the caller gets.
    if (m_describe.isAnalog())
        result += parseAnalog(m_describe.propertyAnalog(), flags);
    else if (m_describe.isDiscrete())
        result += parseDiscrete(m_describe.propertyDiscrete(), flags);
    else
        result = QStringLiteral("Параметр неизвестного типа");
    return result;
}

QString CParameterInfo::parseAnalog(const PropertyAnalogParameter& property, unsigned int flags) const
{
    const QString units = m_describe.units().toHtmlEscaped();
    const double v = m_event.GetFloat();
    // State code 0 switches the marks below off, whatever the value is.
    const int s = CStateObject(m_event.m_State).Code();
    const BorderAlgorithm algorithm = property.bordersAlgorithm();

    // The table is opened and closed whatever the flags say, so without 0x20 and 0x40 an analog
    // card ends in an empty table.
    QString result = QStringLiteral("<table width='100%' border='1' bordercolor='#A0A0A0' cellspacing='0' cellpadding='4'>");
    if (flags & 0x20) {
        // The scale cell has to span the columns beside the first one: caption and value when
        // there are active borders, one otherwise, and one more for an algorithm. Borders with a
        // delay, for instance, give 2 + 1 = 3.
        const int n = (property.hasActivedBorders() ? 2 : 1) + (algorithm.hasAlgorithm() ? 1 : 0);
        result += QStringLiteral("<tr align=left><td>Шкала</td><td colspan='%4'>%1...%2 %3</td></tr>")
                      .arg(property.valueToText(property.minViewport()), property.valueToText(property.maxViewport()), units,
                           QString::number(n));
    }
    if (flags & 0x40) {
        if (!property.hasActivedBorders()) {
            result += QStringLiteral("<tr border='1' bordercolor='#A0A0A0'><td>Пороги</td><td>не заданы</td></tr>");
        } else {
            const double hh = property.borderHH(), h = property.borderH(), l = property.borderL(), ll = property.borderLL();
            // The bands do not overlap while LL < L < H < HH. With borders 10, 20, 80 and 90, the
            // value 85 marks H and 90 marks HH, while 20 and 15 mark L and 10 marks LL.
            const Threshold thresholds[] = {
                {"HH", hh, property.isActivedBorderHH(), s != 0 && v >= hh},
                {"H", h, property.isActivedBorderH(), s != 0 && h <= v && v < hh},
                {"L", l, property.isActivedBorderL(), s != 0 && v <= l && v > ll},
                {"LL", ll, property.isActivedBorderLL(), s != 0 && v <= ll},
            };
            // The "Пороги" cell spans the rows of the active borders, so they are counted before
            // the first row is written.
            int active = 0;
            for (const Threshold& t : thresholds)
                active += t.active;
            result += QStringLiteral("<tr border='1' bordercolor='#A0A0A0'><td rowspan='%1'>Пороги</td>").arg(active);
            bool first = true;
            for (const Threshold& t : thresholds) {
                if (!t.active)
                    continue;
                // The first border continues the row opened with the "Пороги" cell. A later one
                // closes the row before it and opens its own, and the last row is closed after the
                // loop.
                if (!first)
                    result += QStringLiteral("</tr><tr border='1' bordercolor='#A0A0A0'>");
                first = false;
                const QString key = QLatin1String(t.key);
                // The two-letter keys HH and LL are the alarm borders; the one-letter keys are the
                // warnings.
                const bool alarm = key.size() == 2;
                const QString colour = alarm ? QStringLiteral("#800000") : QStringLiteral("#808000");
                const QString caption = key == QLatin1String("HH")  ? QStringLiteral("Верхний аварийный(HH)")
                                        : key == QLatin1String("H") ? QStringLiteral("Верхний предупредительный(H)")
                                        : key == QLatin1String("L") ? QStringLiteral("Нижний предупредительный(L)")
                                                                    : QStringLiteral("Нижний аварийный(LL)");
                const QString mark = t.marked ? (alarm ? QStringLiteral("bgcolor='#ff9999'") : QStringLiteral("bgcolor='#ffff99'"))
                                              : QString();
                result += QStringLiteral("<td %1 valign='middle'><font color='%4'>%5</font></td><td %1 align='right' "
                                         "valign='middle'><font color='%4'>%2 %3</font></td>")
                              .arg(mark, property.valueToText(t.value), units, colour, caption);
                // The record of this threshold.
                auto pick = [&key](const auto& four) {
                    return key == QLatin1String("HH") ? four.HH : key == QLatin1String("H") ? four.H
                                                          : key == QLatin1String("L")   ? four.L
                                                                                        : four.LL;
                };
                // One algorithm applies to all borders of the parameter, but its record differs by
                // border. A helper returns nothing for a record that is not set, and the row then
                // has one cell less.
                if (algorithm.isDelay())
                    result += algorithmDelayToString(pick(algorithm.delay()));
                else if (algorithm.isStep())
                    result += algorithmStepToString(pick(algorithm.step()));
                else if (algorithm.isHysteresis())
                    result += algorithmHysteresisToString(pick(algorithm.hysteresis()));
            }
            result += QStringLiteral("</tr>");
        }
    }
    result += QStringLiteral("</table>");
    return result;
}

QString CParameterInfo::algorithmDelayToString(const CPropertyAnalogParameter::CDelay& delay) const
{
    // A switch-on delay of 0 means no cell, even if a switch-off delay is set.
    if (delay.setDelay == 0)
        return QString();
    auto text = [](std::uint32_t d) {
        // Whole seconds from 1000 on, the rest cut off: 999 reads "999 мс." and 1500 reads "1
        // сек.".
        return d > 999 ? QStringLiteral("%1 сек.").arg(d / 1000) : QStringLiteral("%1 мс.").arg(d);
    };
    return QStringLiteral("<td valign='middle'>задержка вкл. %1 откл. %2</td>")
        .arg(text(static_cast<std::uint32_t>(delay.setDelay)), text(static_cast<std::uint32_t>(delay.resetDelay)));
}

QString CParameterInfo::algorithmStepToString(const CPropertyAnalogParameter::CStep& step) const
{
    const auto t = static_cast<std::uint32_t>(step.timeLeave);
    // Both parts are needed here: a step without a time, or a time without a step, gives no cell.
    if (step.step == 0.0f || t == 0)
        return QString();
    // The largest unit that fits, rounded down: 59 stays 59 seconds, 90 becomes 1 minute and 7300
    // becomes 2 hours.
    const QString time = t < 60     ? QStringLiteral("%1 сек.").arg(t)
                         : t < 3600 ? QStringLiteral("%1 мин.").arg(t / 60)
                                    : QStringLiteral("%1 час.").arg(t / 3600);
    return QStringLiteral("<td valign='middle'>шаг %1 %2, t %3</td>")
        .arg(numberText(step.step), m_describe.units().toHtmlEscaped(), time);
}

QString CParameterInfo::algorithmHysteresisToString(const CPropertyAnalogParameter::CHysteresis& hysteresis) const
{
    // A width of exactly zero counts as not set.
    if (hysteresis.width == 0.0f)
        return QString();
    return QStringLiteral("<td valign='middle'>гистерезис %1 %2</td>")
        .arg(numberText(hysteresis.width), m_describe.units().toHtmlEscaped());
}

QString CParameterInfo::parseDiscrete(const PropertyDiscreteParameter& property, unsigned int flags) const
{
    // Only a parameter whose conversion is a table has states to list, and only bit 0x80 asks for
    // them. Otherwise nothing is added to the heading.
    if (!ConversionDiscreteParameter(m_describe).isTypeTable() || !(flags & 0x80))
        return QString();
    QString result = QStringLiteral("<table width='100%' border='1' bordercolor='#A0A0A0' cellspacing='0' cellpadding='4'>");
    // Stays empty while the state code is 0, so that no row is marked. An ordinary number would
    // not do, because 0 is itself a valid row.
    std::optional<std::int32_t> current;
    if (CStateObject(m_event.m_State).Code() != 0)
        current = static_cast<std::int32_t>(m_event.m_Value);
    for (unsigned i = 0; i < property.count(); ++i) {
        const PropertyDiscreteParameter::StateItem item = property[i];
        // The value is compared with the row's index. The marked row takes the state's front
        // colour, strongly lightened, as its background, while the texts use the back colour,
        // lightened less.
        const QString mark = current && *current == static_cast<std::int32_t>(i)
                                 ? QStringLiteral("bgcolor='%1'").arg(lighter(item.state.colorFront(), 179).name(QColor::HexArgb))
                                 : QString();
        const QString colour = lighter(item.state.colorBack(), 77).name(QColor::HexArgb);
        result += QStringLiteral("<tr %1><td align=center valign='middle' width=20><font color='%2'>%3</font></td><td><font "
                                 "color='%2'>%4</font></td><td><font color='%2'>%5</font></td></tr>")
                      .arg(mark, colour, QString::number(i), item.caption.toHtmlEscaped(),
                           item.state.toString(CStateObjectBase::ViewName).toHtmlEscaped());
    }
    result += QStringLiteral("</table>");
    return result;
}

// ---------------------------------------------------------------------------------------------
// The 8-bit form: built as text, then written in Windows-1251 (texts of the 8-bit layer survive
// the round trip unchanged).

void CParameterInfo::getInfo(unsigned int flags, CString& out)
{
    // Follows the same flags as the QString form, but with the GID text of the 8-bit layer and
    // with escape8() instead of the full HTML escaping.
    QString result;
    if (flags & 0x10) {
        CString gid;
        m_gid.String(gid);
        result = QStringLiteral("<b>GID&lt;") + from8(gid) + QStringLiteral("&gt;</b><br>");
    }
    QString head = title(flags);
    if (!head.isEmpty()) {
        if (!(flags & 0x10) && DescribeParameter::isNullDescribe(m_describe)) {
            CString gid;
            m_gid.String(gid);
            // Plain "<" and ">" here, because the whole heading, this prefix included, is escaped
            // in the next step.
            head = QStringLiteral("GID<") + from8(gid) + QStringLiteral(">. ") + head;
        }
        head = escape8(head);
        if (flags & 0x08) {
            const CStateObject state(m_event.m_State);
            CString stateText;
            state.String(stateText, 1);
            result += QStringLiteral("<table><tr><td align=center valign=middle width=20><ilst index=%1></td><td><b><font "
                                     "color=0x%2>%3<br>%4</font></b></td></tr></table>")
                          .arg(QString::number(state.Code()), hex(state.Property().m_BackColor), head,
                               escape8(from8(stateText)));
        } else {
            result += QStringLiteral("<b>%1</b><br>").arg(head);
        }
    }
    const QByteArray bytes = codec().fromUnicode(result);
    // Assigned, not appended: earlier content of "out" is dropped here, and the parsers below then
    // add to the heading. The heading must therefore be written before they are called.
    out = CString(bytes.constData(), bytes.size());
    if (m_describe.isAnalog()) {
        parseAnalog(m_describe.propertyAnalog(), flags, out);
    } else if (m_describe.isDiscrete()) {
        parseDiscrete(m_describe.propertyDiscrete(), flags, out);
    } else {
        const QByteArray unknown = codec().fromUnicode(QStringLiteral("Параметр неизвестного типа"));
        // Replaces the heading just written, as the QString form does.
        out = CString(unknown.constData(), unknown.size());
    }
}

void CParameterInfo::parseAnalog(const PropertyAnalogParameter& property, unsigned int flags, CString& out) const
{
    const QString units = escape8(m_describe.units());
    QString result;
    // The scale is a small table of its own below a rule, not a row of the thresholds' table.
    if (flags & 0x20) {
        result += QStringLiteral("<hr size=1 color=0xE0E0E0><br>");
        result += QStringLiteral("<table><tr align=left><td>шкала</td><td>%1...%2 %3</td></tr></table>")
                      .arg(property.valueToText(property.minViewport()), property.valueToText(property.maxViewport()), units);
    }
    // Without active borders this form adds nothing, where the QString form writes a row saying
    // that none are set.
    if ((flags & 0x40) && property.hasActivedBorders()) {
        result += QStringLiteral("<hr size=1 color=0xE0E0E0><br>пороги<br><table border=1 bordercolor=0xA0A0A0 width=100>");
        const BorderAlgorithm algorithm = property.bordersAlgorithm();
        struct Row {
            const char* key;
            bool active;
            double value;
            const char* caption;
            const char* font;
            const char* colour;
        };
        // The colours are in the 8-bit layer's order with red last: "000080" is the dark red that
        // the QString form writes as "#800000". A row gets its background whatever the current
        // value is.
        const Row rows[] = {
            {"HH", property.isActivedBorderHH(), property.borderHH(), "верх.ав.", "000080", "9999ff"},
            {"H", property.isActivedBorderH(), property.borderH(), "верх.предав.", "008080", "99ffff"},
            {"L", property.isActivedBorderL(), property.borderL(), "нижн.предав.", "008080", "99ffff"},
            {"LL", property.isActivedBorderLL(), property.borderLL(), "нижн.ав.", "000080", "9999ff"},
        };
        for (const Row& row : rows) {
            if (!row.active)
                continue;
            result += QStringLiteral("<tr bgcolor=0x%1><td><font color=0x%2>%3</font></td><td><font color=0x%2>%4 %5</font></td>")
                          .arg(QLatin1String(row.colour), QLatin1String(row.font), QString::fromUtf8(row.caption),
                               property.valueToText(row.value), units);
            const QString key = QLatin1String(row.key);
            auto pick = [&key](const auto& four) {
                return key == QLatin1String("HH") ? four.HH : key == QLatin1String("H") ? four.H
                                                      : key == QLatin1String("L")   ? four.L
                                                                                    : four.LL;
            };
            // Fresh for each row, because the helpers append to what they are given. Left empty,
            // it adds no cell.
            CString cell;
            if (algorithm.isDelay())
                DelayAlgorithmToString(pick(algorithm.delay()), cell);
            else if (algorithm.isStep())
                StepAlgorithmToString(pick(algorithm.step()), cell);
            else if (algorithm.isHysteresis())
                HysteresisAlgorithmToString(pick(algorithm.hysteresis()), cell);
            result += from8(cell) + QStringLiteral("</tr>");
        }
        result += QStringLiteral("</table>");
    }
    const QByteArray bytes = codec().fromUnicode(result);
    // Appended, since "out" already holds the heading from getInfo().
    out += CString(bytes.constData(), bytes.size());
}

// Appends the cell to "out" and returns the same object; without a switch-on delay "out" comes
// back unchanged.
CString& CParameterInfo::DelayAlgorithmToString(const CPropertyAnalogParameter::CDelay& delay, CString& out) const
{
    if (delay.setDelay == 0)
        return out;
    const std::int32_t on = delay.setDelay;
    const auto off = static_cast<std::uint32_t>(delay.resetDelay);
    // The same limit as in the QString form, but without a blank before the unit: 1500 reads
    // "1сек.".
    const QString onText = on >= 1000 ? QStringLiteral("%1сек.").arg(on / 1000) : QStringLiteral("%1мс.").arg(on);
    const QString offText = off >= 1000 ? QStringLiteral("%1сек.").arg(off / 1000) : QStringLiteral("%1мс.").arg(off);
    const QByteArray bytes = codec().fromUnicode(QStringLiteral("<td>задержка вкл.%1 откл.%2</td>").arg(onText, offText));
    out += CString(bytes.constData(), bytes.size());
    return out;
}

CString& CParameterInfo::StepAlgorithmToString(const CPropertyAnalogParameter::CStep& step, CString& out) const
{
    if (step.step == 0.0f)
        return out;
    const auto t = static_cast<std::uint32_t>(step.timeLeave);
    // A time of 0 drops only the time part here; the step is still shown. The QString form leaves
    // out the whole cell in that case.
    const QString time = t == 0     ? QString()
                         : t < 60   ? QStringLiteral(", t %1сек.").arg(t)
                         : t < 3600 ? QStringLiteral(", t %1мин.").arg(t / 60)
                                    : QStringLiteral(", t %1час.").arg(t / 3600);
    const QByteArray bytes = codec().fromUnicode(
        QStringLiteral("<td>шаг%1%2%3</td>").arg(numberText(step.step), escape8(m_describe.units()), time));
    out += CString(bytes.constData(), bytes.size());
    return out;
}

// A width of 0 leaves "out" as it was; otherwise the width is written in the parameter's own
// number format and unit.
CString& CParameterInfo::HysteresisAlgorithmToString(const CPropertyAnalogParameter::CHysteresis& hysteresis,
                                                     CString& out) const
{
    if (hysteresis.width == 0.0f)
        return out;
    const QByteArray bytes = codec().fromUnicode(
        QStringLiteral("<td>гистерезис %1%2</td>").arg(numberText(hysteresis.width), escape8(m_describe.units())));
    out += CString(bytes.constData(), bytes.size());
    return out;
}

void CParameterInfo::parseDiscrete(const PropertyDiscreteParameter& property, unsigned int flags, CString& out) const
{
    if (!ConversionDiscreteParameter(m_describe).isTypeTable() || !(flags & 0x80))
        return;
    QString result = QStringLiteral("<table border=1 bordercolor=0xA0A0A0>");
    // Rows carry the number and the caption, without the state's name, and the current state is
    // not singled out: each row has its own state's background.
    for (unsigned i = 0; i < property.count(); ++i) {
        const PropertyDiscreteParameter::StateItem item = property[i];
        const QColor front = item.state.colorFront();
        // The same formula as lighter() with 179, applied to the three colour channels without
        // alpha. A black front colour gives 178 in each, written as b2b2b2.
        auto up = [](int c) { return c + 179 * (255 - c) / 256; };
        const std::uint32_t light = colourNumber(QColor(up(front.red()), up(front.green()), up(front.blue())));
        const std::uint32_t back = colourNumber(item.state.colorBack()) & 0xFFFFFF;
        result += QStringLiteral("<tr bgcolor=0x%1><td align=center width=20><font color=0x%2>%3</font></td><td><font "
                                 "color=0x%2>%4</font></td></tr>")
                      .arg(hex(light), hex(back), QString::number(i), escape8(item.caption));
    }
    result += QStringLiteral("</table>");
    const QByteArray bytes = codec().fromUnicode(result);
    out += CString(bytes.constData(), bytes.size());
}

// ---------------------------------------------------------------------------------------------
QString CParameterInfo::pageAddress(const GID_Par& gid, const QString& address)
{
    // Strict parsing, then three conditions: a valid address, the scheme http or https in any
    // letter case, and a host. A bare host name has no scheme, so it gives the empty string, which
    // the caller takes as "no page".
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QString();
    QString base = address;
    // All closing slashes go, so that exactly one stands before "app" however the address was
    // written.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QStringLiteral("%1/app/system/parameter/%2").arg(base, gid.toString());
}

void CParameterInfo::showParameterInfo(const GID_Par& gid, QString address)
{
    // Without an address the one from the project's configuration is used. If there is no project
    // file or it cannot be restored, the call ends without a message.
    if (address.isEmpty()) {
        const QString project = project::getProjectFileName();
        if (project.isEmpty())
            return;
        ProjectConfig config(project);
        if (!config.restore(false))
            return;
        address = config.addressHttpGate();
    }
    const QString page = pageAddress(gid, address);
    // A viewer named in the settings takes the place of the system's own way to open a page.
    const QString viewer = QSettings().value(QStringLiteral("Pelkview")).toString();
    // This line is only for the message below. The viewer itself is started with the page as a
    // separate argument, so blanks in its path do not split it.
    const QString command = QStringLiteral("%1 %2").arg(viewer.isEmpty() ? QStringLiteral("xdg-open") : viewer, page.isEmpty() ? address : page);
    bool started = false;
    // With an unusable address nothing is started, and the message then shows the address as it
    // was given.
    if (!page.isEmpty())
        started = viewer.isEmpty() ? win::shellOpen(page.toStdString()) : QProcess::startDetached(viewer, {page});
    if (started)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // False as well when there is no application object, which is why that is tested before its
    // thread is asked for.
    const bool mainThread = app && QThread::currentThread() == app->thread();
    // The main thread's text is markup, so the command is escaped in it; the other text is plain
    // and takes the command unchanged.
    const QString text = mainThread ? QCoreApplication::translate("QObject", "Can't execute command <b>%1</b>").arg(command.toHtmlEscaped())
                                    : QCoreApplication::translate("QObject", "Can't execute command %1").arg(command);
    win::messageBox(nullptr, text, QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
}
