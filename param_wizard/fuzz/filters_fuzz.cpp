// libFuzzer target: the wizard's pattern compilation, the number form and the legacy template keys.
// The bytes are a find text (UTF-8). The compiled expression is always valid; a text without a star
// compiled without a stemmer finds itself (its "ё" read as "е"); a text with a star is anchored;
// the normal form of a number form is a number form with the same normal form; upgrading a
// template twice changes nothing more.
#include "param_wizard/clipboardformats.h"
#include "param_wizard/filters.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString pattern = FilterParameterByPattern::compile(typed, nullptr);
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        std::abort();
    if (typed.contains(QLatin1Char('*'))) {
        if (!pattern.startsWith(QLatin1Char('^')) || !pattern.endsWith(QLatin1Char('$')))
            std::abort();
    } else {
        QString self = typed;
        self.replace(QChar(u'ё'), QChar(u'е')).replace(QChar(u'Ё'), QChar(u'Е'));
        if (!self.isEmpty() && !expression.match(self).hasMatch())
            std::abort();
    }
    QString normal;
    if (paramfilters::numberForm(typed, &normal)) {
        QString again;
        if (!paramfilters::numberForm(normal, &again) || again != normal)
            std::abort();
    }
    const QString upgraded = clipboardformats::upgradeTemplate(typed);
    if (clipboardformats::upgradeTemplate(upgraded) != upgraded)
        std::abort();
    return 0;
}
