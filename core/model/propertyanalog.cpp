// The analog property view and its owning twin.
#include "core/model/propertyanalog.h"
#include "core/model/modeltext_p.h"

#include <algorithm>
#include <cstring>
#include <sstream>

// ---- values

int PropertyAnalogParameter::precision() const
{
    return block_ ? block_->precision : 0;
}

void PropertyAnalogParameter::setPrecision(int precision)
{
    // Out-of-range values are moved to the nearest limit: 9 is stored as 6 and -1 as 0.
    if (block_)
        block_->precision = std::clamp(precision, minPrecision(), maxPrecision());
}

double PropertyAnalogParameter::minViewport() const { return block_ ? block_->minViewport : 0.0; }
double PropertyAnalogParameter::maxViewport() const { return block_ ? block_->maxViewport : 0.0; }

void PropertyAnalogParameter::setMinViewport(const double& value)
{
    // The block holds single precision, so a value may read back slightly changed: 0.1 returns as
    // about 0.1000000015. Compare with a tolerance after a round trip.
    if (block_)
        block_->minViewport = static_cast<float>(value);
}

void PropertyAnalogParameter::setMaxViewport(const double& value)
{
    if (block_)
        block_->maxViewport = static_cast<float>(value);
}

double PropertyAnalogParameter::borderLL() const { return block_ ? block_->borderLL : 0.0; }
double PropertyAnalogParameter::borderL() const { return block_ ? block_->borderL : 0.0; }
double PropertyAnalogParameter::borderH() const { return block_ ? block_->borderH : 0.0; }
double PropertyAnalogParameter::borderHH() const { return block_ ? block_->borderHH : 0.0; }

void PropertyAnalogParameter::setBorderLL(const double& value)
{
    if (block_)
        block_->borderLL = static_cast<float>(value);
}

void PropertyAnalogParameter::setBorderL(const double& value)
{
    if (block_)
        block_->borderL = static_cast<float>(value);
}

void PropertyAnalogParameter::setBorderH(const double& value)
{
    if (block_)
        block_->borderH = static_cast<float>(value);
}

void PropertyAnalogParameter::setBorderHH(const double& value)
{
    if (block_)
        block_->borderHH = static_cast<float>(value);
}

// ---- activity

bool PropertyAnalogParameter::isActivedBorder(BorderFlag flag) const
{
    // One shared bit is enough, so asking with BorderFlagAll means "is at least one border
    // active": a word of 0x8 answers true.
    return block_ && (block_->activeBorders & static_cast<std::uint32_t>(flag)) != 0;
}

void PropertyAnalogParameter::setActivedBorder(BorderFlag flag, bool on)
{
    if (!block_)
        return;
    const auto bits = static_cast<std::uint32_t>(flag);
    // Only the given bits change. With a word of 0x3, switching HH on gives 0x7, and switching L
    // off gives 0x1.
    block_->activeBorders = on ? (block_->activeBorders | bits) : (block_->activeBorders & ~bits);
}

// Applies `on` to each border named in `flags`; borders not named keep their activity, they are
// not switched the other way.
void PropertyAnalogParameter::setActivedBorders(BorderFlags flags, bool on)
{
    for (const BorderFlag flag : {BorderFlagLL, BorderFlagL, BorderFlagHH, BorderFlagH})
        if (flags.testFlag(flag))
            setActivedBorder(flag, on);
}

BorderAlgorithm PropertyAnalogParameter::bordersAlgorithm() const
{
    return block_ ? BorderAlgorithm(block_->bordersAlgorithm) : BorderAlgorithm();
}

// ---- checks

double PropertyAnalogParameter::border(Border b) const
{
    // The values come through the public getters, so a null view gives 0.0 here too.
    switch (b) {
    case LL: return borderLL();
    case L: return borderL();
    case H: return borderH();
    default: return borderHH();
    }
}

// Compares border X with each other active border, gathers every broken relation, and builds one
// message from them. `text` is written only when the border is invalid.
bool PropertyAnalogParameter::isValidBorder(Border x, QString* text) const
{
    struct Info {
        BorderFlag flag;
        const char* name;
    };
    // Indexed by Border, so the rows must follow that enumeration: LL, L, H, HH. The flag bits run
    // in a different order, with HH before H.
    static const Info kInfo[] = {{BorderFlagLL, "LL"}, {BorderFlagL, "L"}, {BorderFlagH, "H"}, {BorderFlagHH, "HH"}};
    if (!isActivedBorder(kInfo[x].flag))
        return true;

    const double value = border(x);
    QStringList parts;
    // The other borders from the top down: one above X must be above it, one below X below it.
    for (const Border other : {HH, H, L, LL}) {
        // Inactive borders are skipped, so the check reaches past them: with L inactive, LL is
        // still compared with H.
        if (other == x || !isActivedBorder(kInfo[other].flag))
            continue;
        const double otherValue = border(other);
        // The enumeration order says which border must be higher, and equal values count as
        // broken. With L = 20, H = 20 and HH = 30 all active, checking H passes against HH but
        // fails against L, giving "Порог 'H' должен быть больше 'L'".
        if (other > x && value >= otherValue)
            parts << QStringLiteral("меньше '%1'").arg(QLatin1String(kInfo[other].name));
        else if (other < x && otherValue >= value)
            parts << QStringLiteral("больше '%1'").arg(QLatin1String(kInfo[other].name));
    }
    if (parts.isEmpty())
        return true;
    if (text) {
        *text = QStringLiteral("Порог '%1' должен быть ").arg(QLatin1String(kInfo[x].name));
        for (const QString& part : parts) {
            // The opening words end with a space, so the first part gets no comma. Each part ends
            // with a quote mark, so the following ones do.
            if (!text->endsWith(QLatin1Char(' ')))
                *text += QStringLiteral(", ");
            *text += part;
        }
    }
    return false;
}

bool PropertyAnalogParameter::isValidBorderLL(QString* text) const { return isValidBorder(LL, text); }
bool PropertyAnalogParameter::isValidBorderL(QString* text) const { return isValidBorder(L, text); }
bool PropertyAnalogParameter::isValidBorderH(QString* text) const { return isValidBorder(H, text); }
bool PropertyAnalogParameter::isValidBorderHH(QString* text) const { return isValidBorder(HH, text); }

QString PropertyAnalogParameter::valueToText(const double& value) const
{
    if (!block_)
        return QString();
    std::ostringstream out;
    // A new stream takes the program's global locale. The classic one keeps the decimal separator
    // a point, whatever that locale is.
    out.imbue(std::locale::classic());
    block_->ValueTo(static_cast<float>(value), out);
    std::string bytes = out.str();
    // The text is limited to 63 bytes. Windows-1251 uses one byte per character, so the cut cannot
    // split one.
    if (bytes.size() > 63)
        bytes.resize(63);
    return TextCodecWindows1251::instance()->toUnicode(bytes.data(), static_cast<int>(bytes.size()));
}

// Gives the four declared properties: the two viewport limits, the precision and the border
// algorithm. The border values are not properties and do not appear.
QStringList PropertyAnalogParameter::fields()
{
    return model::detail::ownPropertyNames(staticMetaObject);
}

