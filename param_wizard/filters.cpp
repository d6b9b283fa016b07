// The wizard's parameter filters: acceptance, pattern compilation and descriptions.
#include "param_wizard/filters.h"

#include "core/model/describefolder.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"

#include <libstemmer.h>

#include <set>

namespace {

QString fromCp(const CString& text)
{
    return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength());
}

CString toCp(const QString& text)
{
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(text);
    return CString(bytes.constData());
}

// A value of a description: navy bold, escaped.
QString navy(const QString& value)
{
    return QStringLiteral("<font color=navy><b>%1</b></font>").arg(value.toHtmlEscaped());
}

void append(CString& text, const QString& part) { text += toCp(part).GetString(); }

const QString kSpecials = QStringLiteral("[](){}\\/^$.|?*+");

} // namespace

// ---- FilterParameter

bool FilterParameter::accepts(const Describe&) const { return true; }

void FilterParameter::setNext(AbstractFilterDescibeList* next) { AbstractFilterDescibeList::setNext(next); }

void FilterParameter::appendDescription(CString& text) const
{
    AbstractFilterDescibeList* behind = next();
    if (!behind)
        return;
    if (auto* own = dynamic_cast<const FilterParameter*>(behind))
        own->appendDescription(text);
    else
        append(text, QStringLiteral("<font color=red>Внешний фильтр</font>"));
}

// ---- FilterParameterByType

bool FilterParameterByType::accepts(const Describe& describe) const
{
    if (m_mask == 15)
        return true;
    const DescribeParameter parameter(describe);
    return ((m_mask & 1) && parameter.isAnalog()) || ((m_mask & 2) && parameter.isDiscrete()) ||
           ((m_mask & 4) && parameter.isOutflow()) || ((m_mask & 8) && parameter.isString());
}

void FilterParameterByType::appendDescription(CString& text) const
{
    FilterParameter::appendDescription(text);
    if (m_mask == 15) {
        append(text, text.IsEmpty() ? QStringLiteral("<font color=navy><b>Любые</b></font> параметры")
                                    : QStringLiteral("<font color=navy><b>, любые</b></font> параметры"));
        return;
    }
    struct Word {
        int bit;
        const char16_t* capital;
        const char16_t* other;
        const char16_t* end;
    };
    static const Word words[] = {{1, u"А", u", а", u"налоговые</b></font>"},
                                 {2, u"Д", u", д", u"искретные</b></font>"},
                                 {4, u"C", u", с", u"токовые</b></font>"},
                                 {8, u"С", u", с", u"троковые</b></font>"}};
    const bool empty = text.IsEmpty();
    bool written = false;
    for (const Word& word : words) {
        if (!(m_mask & word.bit))
            continue;
        QString part = QStringLiteral("<font color=navy><b>");
        part += QString::fromUtf16(empty && !written ? word.capital : word.other);
        part += QString::fromUtf16(word.end);
        append(text, part);
        written = true;
    }
    if (written)
        append(text, QStringLiteral(" параметры"));
}

// ---- FilterParameterByFolder

bool FilterParameterByFolder::accepts(const Describe& describe) const
{
    const GID_Folder folder = DescribeParameter(describe).gidFolder();
    return folder == m_folder || isChildNodeOf(folder, m_folder);
}

bool FilterParameterByFolder::isChildNodeOf(GID_Folder start, const GID_Folder& ancestor) const
{
    GID_Folder current = start;
    std::set<std::uint32_t> seen;
    while (current != ancestor) {
        const DescribeFolder record = DescribeFolder::find(current);
        if (record.isNull())
            return false;
        if (!seen.insert(current.toUINT()).second) {
            // A ring of parents: the parameter is outside, and the ring is reported once.
            if (m_cycles.fetch_add(1) == 0)
                ulvoCritical("FilterParameterByFolder::isChildNodeOf")
                    << "Folder list corrupted: a cycle of parents. Folder name:" << record.name()
                    << ", gid:" << current.toString();
            return false;
        }
        current = record.gidParent();
        if (current.isEmpty())
            return false;
    }
    return !current.isEmpty();
}

void FilterParameterByFolder::appendDescription(CString& text) const
{
    FilterParameter::appendDescription(text);
    append(text, text.IsEmpty() ? QStringLiteral("В папке ") : QStringLiteral(", в папке "));
    append(text, navy(DescribeFolder::fullName(m_folder, QStringLiteral("\\"))));
}

// ---- FilterParameterByRegistrator

bool FilterParameterByRegistrator::accepts(const Describe& describe) const
{
    return DescribeParameter(describe).gid().idRegistrator() == m_registrator;
}

void FilterParameterByRegistrator::appendDescription(CString& text) const
{
    FilterParameter::appendDescription(text);
    append(text, text.IsEmpty() ? QStringLiteral("В регистраторе ") : QStringLiteral(", в регистраторе "));
    const DescribeStation station = DescribeStation::find(GID_Station(m_registrator));
    append(text, navy(station.isNull() ? QString::number(m_registrator) : station.name()));
}

// ---- FilterParameterByPattern

FilterParameterByPattern::FilterParameterByPattern(const CString& find, int fields, AbstractFilterDescibeList* next)
    : FilterParameter(next), m_stemmer(sb_stemmer_new("russian", nullptr)), m_fields(fields), m_typed(fromCp(find))
{
    m_expression.setPattern(compile(m_typed, m_stemmer));
    m_expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
}

FilterParameterByPattern::~FilterParameterByPattern()
{
    if (m_stemmer)
        sb_stemmer_delete(m_stemmer);
}

QString FilterParameterByPattern::compile(const QString& typed, sb_stemmer* stemmer)
{
    QString text = typed;
    text.replace(QChar(u'ё'), QChar(u'е'));
    text.replace(QChar(u'Ё'), QChar(u'Е'));
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (kSpecials.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
    if (escaped.contains(QStringLiteral(".*")))
        return QLatin1Char('^') + escaped + QLatin1Char('$');
    if (!stemmer || escaped.isEmpty())
        return escaped;
    const QByteArray word = escaped.toUtf8();
    const sb_symbol* stem = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.constData()), word.size());
    if (!stem)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(stem), sb_stemmer_length(stemmer));
}

bool FilterParameterByPattern::accepts(const Describe& describe) const
{
    if (m_expression.pattern().isEmpty() || !m_expression.isValid())
        return true;
    const DescribeParameter parameter(describe);
    if ((m_fields & Name) && m_expression.match(parameter.name()).hasMatch())
        return true;
    if ((m_fields & ShortName) && m_expression.match(parameter.shortName()).hasMatch())
        return true;
    if ((m_fields & SourceInfo) && m_expression.match(parameter.sourceInfo()).hasMatch())
        return true;
    return false;
}

void FilterParameterByPattern::appendDescription(CString& text) const
{
    FilterParameter::appendDescription(text);
    if (m_expression.pattern().isEmpty())
        return;
    append(text, QStringLiteral(", содержащие "));
    append(text, QStringLiteral("<font color=navy><b>\"%1\"</b></font>").arg(m_typed.toHtmlEscaped()));
}

// ---- FilterParameterByGid

FilterParameterByGid::FilterParameterByGid(const QString& text, AbstractFilterDescibeList* next)
    : FilterParameter(next), m_text(text)
{
    const int point = text.indexOf(QLatin1Char('.'));
    bool registratorOk = false, indexOk = false;
    const uint registrator = text.left(point).toUInt(&registratorOk);
    const uint index = text.mid(point + 1).toUInt(&indexOk);
    if (point > 0 && registratorOk && indexOk && registrator <= 0xFFFF && index <= 0xFFFF)
        m_gid = GID_Par(CGID_Par(static_cast<std::uint16_t>(registrator), static_cast<std::uint16_t>(index)));
}

bool FilterParameterByGid::accepts(const Describe& describe) const
{
    const GID_Par gid = DescribeParameter(describe).gid();
    return gid.idRegistrator() == m_gid.idRegistrator() && gid.toString().contains(m_text, Qt::CaseInsensitive);
}

void FilterParameterByGid::appendDescription(CString& text) const
{
    FilterParameter::appendDescription(text);
    append(text, QStringLiteral(" с идентификатором <font color=navy><b>%1</b></font>").arg(m_text.toHtmlEscaped()));
}

// ---- the search link

namespace paramfilters {

bool numberForm(const QString& text, QString* normal)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+)[\\.\\,юб](\\d+)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    if (normal)
        *normal = match.captured(1) + QLatin1Char('.') + match.captured(2);
    return true;
}

FilterParameter* buildSearchFilter(const CString& find, bool tableView, AbstractFilterDescibeList* next,
                                   CString& description)
{
    const QString text = fromCp(find);
    QString normal;
    FilterParameter* filter = nullptr;
    if (numberForm(text, &normal))
        filter = new FilterParameterByGid(normal, next);
    else
        filter = new FilterParameterByPattern(find, tableView ? 7 : 2, next);
    description.Empty();
    if (filter)
        filter->appendDescription(description);
    else
        description = "filter = nullptr";
    return filter;
}

} // namespace paramfilters
