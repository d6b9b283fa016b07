// The wizard's parameter filters: acceptance, pattern compilation and descriptions.
#include "param_wizard/filters.h"

#include "core/lists/describefolderlist.h"
#include "core/model/describefolder.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "runtime/basetypes/elements.h"

#include <libstemmer.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

// The CString's own length is passed, so the decoding does not depend on a terminating zero.
QString fromCp(const CString& text)
{
    return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength());
}

// The CString is built from a zero-terminated pointer, so a zero character inside the text would
// end the result there.
CString toCp(const QString& text)
{
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(text);
    return CString(bytes.constData());
}

// A value of a description: navy bold, escaped.
QString navy(const QString& value)
{
    // Escaping comes before the value is put into the markup: a folder named "a<b" is shown by
    // that name instead of opening a tag.
    return QStringLiteral("<font color=navy><b>%1</b></font>").arg(value.toHtmlEscaped());
}

void append(CString& text, const QString& part) { text += toCp(part).GetString(); }

const QString kSpecials = QStringLiteral("[](){}\\/^$.|?*+");

// Where the fields the filters read lie in a parameter record, taken from a record image once.
struct ParameterFields {
    std::uint32_t type, gid, shortName, name, folder, source;
};

// The offsets are measured on a real record, so they follow the layout of CDescribeOfParameter
// without a table kept by hand. The static is filled once, on first use, even when several threads
// arrive together.
const ParameterFields& parameterFields()
{
    static const ParameterFields fields = [] {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        const auto* p = static_cast<const CDescribeOfParameter*>(image);
        const char* base = reinterpret_cast<const char*>(p);
        auto at = [base](const void* field) {
            return static_cast<std::uint32_t>(static_cast<const char*>(field) - base);
        };
        const ParameterFields f{at(&p->type), at(&p->gid),       at(p->shortName),
                                at(p->name),  at(&p->gidFolder), at(p->sourceInfo)};
        // The offsets are plain numbers counted from the start of the record, so they stay valid
        // after the image is released.
        CDescribe::ReleaseDescribe(image);
        return f;
    }();
    return fields;
}

// Writes at most `room` offsets and returns how many were written; those that do not fit are
// dropped. Callers add the result to their own count, so it must never exceed `room`.
int put(std::uint32_t* offsets, int room, std::initializer_list<std::uint32_t> own)
{
    int n = 0;
    for (std::uint32_t offset : own)
        if (n < room)
            offsets[n++] = offset;
    return n;
}

// Windows-1251 bytes by letter case. QString's case-insensitive search takes two characters for
// one when they fold to the same character; so two bytes are one letter exactly when their
// characters do, and each byte's class is the first byte of its letter. A character of a needle
// has a class when some byte's character folds as it does.
struct FoldClasses {
    std::uint8_t of[256];
    std::unordered_map<char16_t, std::uint8_t> byFolded;
};

// Builds the classes by decoding every byte and folding its character. In Windows-1251 "А" is 0xC0
// and "а" is 0xE0; both fold to "а", so both bytes get class 0xC0.
const FoldClasses& foldClasses()
{
    static const FoldClasses classes = [] {
        FoldClasses c{};
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString character = TextCodecWindows1251::instance()->toUnicode(&byte, 1);
            if (character.size() != 1) {
                c.of[b] = static_cast<std::uint8_t>(b); // no character: a class no needle has
                continue;
            }
            const char16_t folded = character.at(0).toCaseFolded().unicode();
            // emplace leaves an existing entry alone, and the bytes come in rising order, so the
            // lowest byte of a letter names its class.
            const auto known = c.byFolded.emplace(folded, static_cast<std::uint8_t>(b)).first;
            c.of[b] = known->second;
        }
        return c;
    }();
    return classes;
}

} // namespace

// ---- FilterParameter

bool FilterParameter::accepts(const Describe&) const { return true; }

void FilterParameter::setNext(AbstractFilterDescibeList* next) { AbstractFilterDescibeList::setNext(next); }

// Passes the call down the chain only while the next link is a FilterParameter. An external filter
// has no prepareBuild, so the pass ends there.
void FilterParameter::prepareBuild(const DescribeList* folders)
{
    if (auto* own = dynamic_cast<FilterParameter*>(next()))
        own->prepareBuild(folders);
}

// A link without a key of its own repeats the answer from behind. The end of the chain gives 0,
// which means there is no word to refuse by.
int FilterParameter::KeyOffset(std::uint32_t* offset) { return next() ? next()->KeyOffset(offset) : 0; }

int FilterParameter::ReadOffsets(std::uint32_t* offsets, int room)
{
    int n = next() && room > 0 ? next()->ReadOffsets(offsets, room) : 0;
    // The next link may be an external filter, so its count is forced into 0..room before it is
    // used as an index. With room 8 and 3 offsets from behind, this link writes from offsets[3]
    // and has 5 places left.
    n = std::min(std::max(n, 0), room);
    return n + ownReadOffsets(offsets + n, room - n);
}

// 1 means "not refused by this word", not "accepted"; the end of the chain refuses nothing.
int FilterParameter::IsAcceptKey(std::uint32_t word) { return next() ? next()->IsAcceptKey(word) : 1; }

// Recurses to the innermost link first, so the text grows from the inside out. The overrides call
// this before adding their own words, then look at whether `text` is still empty to choose between
// a capital and a comma.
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
    // With all four bits set the record is not looked at, so even one of none of the four kinds
    // passes. Mask 5 (1 + 4) lets analog and outflow parameters through; mask 0 refuses
    // everything.
    if (m_mask == 15)
        return true;
    const DescribeParameter parameter(describe);
    return ((m_mask & 1) && parameter.isAnalog()) || ((m_mask & 2) && parameter.isDiscrete()) ||
           ((m_mask & 4) && parameter.isOutflow()) || ((m_mask & 8) && parameter.isString());
}

// Mask 3 on an empty text gives "Аналоговые, дискретные параметры"; after another link's words,
// mask 1 gives ", аналоговые параметры". Mask 0 adds nothing.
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
    // The first letter is kept apart from the ending because only the letter, with its comma,
    // depends on the word's position.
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

namespace {
constexpr std::uint32_t kRoot = 0xFFFFFFFFu; // a top folder's parent in the table of parents
} // namespace

// Each folder's place as read at one moment. Small identifiers (the data server numbers folders
// from 1) index a table; others are looked up in a map.
struct FilterParameterByFolder::Places {
    enum Place : std::uint8_t { Unknown = 0, Inside, Outside, Cycle };

    // Unknown is the answer for a folder that was not read, in the table as well as in the map;
    // callers take it as "ask the project".
    Place of(std::uint32_t folder) const
    {
        if (folder < dense.size())
            return static_cast<Place>(dense[folder]);
        const auto it = sparse.find(folder);
        return it == sparse.end() ? Unknown : it->second;
    }
    // Must choose between table and map by the same test as of(), or a place written here would
    // not be found again.
    void set(std::uint32_t folder, Place place)
    {
        if (folder < dense.size())
            dense[folder] = place;
        else
            sparse[folder] = place;
    }

    std::vector<std::uint8_t> dense;
    std::unordered_map<std::uint32_t, Place> sparse;
};

FilterParameterByFolder::FilterParameterByFolder(const GID_Folder& folder, AbstractFilterDescibeList* next)
    : FilterParameter(next), m_folder(folder)
{
}

FilterParameterByFolder::~FilterParameterByFolder() = default;

// Makes a complete new set of places and publishes it at the end. Accepting threads go on using
// the previous set, or the walk through the project, until then.
void FilterParameterByFolder::prepareBuild(const DescribeList* live)
{
    // The links behind go first. The scratch tables below are shared by all folder links on a
    // thread, so an inner link must be done with them before this one starts to fill them.
    FilterParameter::prepareBuild(live);
    // Every folder's parent, read once; then each folder's place follows from its chain of
    // parents as the walk of isChildNodeOf would find it, every folder resolved once.
    // The scratch tables are kept by the thread from build to build: allocating them anew took
    // longer than filling them.
    static thread_local std::vector<std::pair<std::uint32_t, std::uint32_t>> folders; // id, parent
    // The table still holds the folders of the thread's last build, perhaps another filter's.
    folders.clear();
    std::uint32_t highest = 0;
    {
        // Read by index: a list of handles would be one allocation per folder. A live list the
        // caller keeps holds what a list made now would (the data server keeps it current).
        std::unique_ptr<DescribeFolderList> made;
        // An empty live list counts as no list at all, and the folders are read afresh.
        if (!live || live->count() == 0)
            made = std::make_unique<DescribeFolderList>();
        const DescribeList& untyped = made ? static_cast<const DescribeList&>(*made) : *live;
        const int count = untyped.count();
        folders.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const Describe record = untyped.at(i);
            if (record.isNull())
                continue;
            const DescribeFolder f(record);
            if (f.isNull())
                continue;
            const std::uint32_t id = f.gid().toUINT();
            const GID_Folder parent = f.gidParent();
            // An empty parent becomes kRoot, so the walks below compare plain numbers and need no
            // further look at the records.
            folders.emplace_back(id, parent.isEmpty() ? kRoot : parent.toUINT());
            highest = std::max(highest, id);
        }
    }
    auto places = std::make_unique<Places>();
    const std::uint32_t ancestor = m_folder.toUINT();
    constexpr std::uint32_t kMissing = 0xFFFFFFFEu; // no record of that folder
    // Shares a byte with the Place values in the dense table, so it must differ from all of them.
    // It is overwritten as soon as the walk ends.
    constexpr std::uint8_t kOnPath = 0xFF;          // on the walk in progress
    // Walks from `start` up its parents until the ancestor, a folder already placed, one already
    // on this walk (a cycle), a missing folder or the root; `path` gets the folders walked, which
    // then take the place found. `parentOf` answers kMissing for no record, `knownOf` a place or
    // kOnPath, `enter` marks a folder on the walk.
    static thread_local std::vector<std::uint32_t> path;
    // Example with filter folder 2 and parents 1→root, 2→1, 3→2, 4→3. From 3 the walk enters 3 and
    // stops at 2, so 3 is Inside. From 4 it stops at 3, already placed, and takes Inside from it.
    // From 1 it reaches the root, so 1 is Outside. With 5→6 and 6→5 the walk from 5 comes back to
    // 5, and both become Cycle.
    auto walkUp = [&](std::uint32_t start, auto parentOf, auto knownOf, auto enter) {
        path.clear();
        for (std::uint32_t current = start;;) {
            // Tested before any look-up, so folders below the ancestor count as inside even when
            // the ancestor itself has no record.
            if (current == ancestor)
                return Places::Inside;
            const std::uint8_t known = knownOf(current);
            if (known == kOnPath)
                return Places::Cycle;
            if (known != Places::Unknown)
                return static_cast<Places::Place>(known);
            const std::uint32_t parent = parentOf(current);
            // The missing folder is not put on `path` and stays Unknown; only the folders that led
            // to it become Outside.
            if (parent == kMissing)
                return Places::Outside; // a missing folder
            enter(current);
            path.push_back(current);
            if (parent == kRoot)
                return Places::Outside; // reached the root
            current = parent;
        }
    };
    // Limits the tables to about four entries per folder plus 4096. With 100 folders they are used
    // while the highest number is below 4496; a single very large number sends the build to the
    // maps instead of a huge allocation.
    if (highest < 4 * folders.size() + 4096) {
        // Small numbers (the data server's own): the parents and places are tables by number, and
        // a folder on the walk's path is marked in its place until the walk ends.
        static thread_local std::vector<std::uint32_t> parentOf;
        parentOf.assign(static_cast<std::size_t>(highest) + 1, kMissing);
        for (const auto& [id, parent] : folders)
            if (parentOf[id] == kMissing)
                parentOf[id] = parent; // the first record of a number, as the map kept it
        places->dense.assign(static_cast<std::size_t>(highest) + 1, Places::Unknown);
        for (const auto& entry : folders) {
            if (places->dense[entry.first] != Places::Unknown)
                continue;
            // A parent may carry a number above `highest` when it has no record, so both look-ups
            // check the range before they index.
            const Places::Place found = walkUp(
                entry.first, [&](std::uint32_t f) { return f > highest ? kMissing : parentOf[f]; },
                [&](std::uint32_t f) { return f > highest ? std::uint8_t(Places::Unknown) : places->dense[f]; },
                [&](std::uint32_t f) { places->dense[f] = kOnPath; });
            // Every folder walked shares the place found, so later walks stop at the first of them
            // and the whole build stays linear in the number of folders. This also removes the
            // kOnPath marks.
            for (std::uint32_t folder : path)
                places->dense[folder] = found;
        }
    } else {
        std::unordered_map<std::uint32_t, std::uint32_t> parents;
        // emplace keeps the first record of a repeated number, the same choice as in the table
        // branch.
        for (const auto& [id, parent] : folders)
            parents.emplace(id, parent);
        // The map stores Place values, which have no room for a mark, so the folders on the walk
        // are kept in a set of their own, emptied for each walk.
        std::set<std::uint32_t> onPath;
        for (const auto& entry : parents) {
            if (places->of(entry.first) != Places::Unknown)
                continue;
            onPath.clear();
            const Places::Place found = walkUp(
                entry.first,
                [&](std::uint32_t f) {
                    const auto parent = parents.find(f);
                    return parent == parents.end() ? kMissing : parent->second;
                },
                [&](std::uint32_t f) { return onPath.count(f) ? kOnPath : std::uint8_t(places->of(f)); },
                [&](std::uint32_t f) { onPath.insert(f); });
            for (std::uint32_t folder : path)
                places->set(folder, found);
        }
    }
    // A walk stops at the ancestor before entering it, so no walk records the ancestor's own
    // place. If its number is above the table it goes into the map.
    if (!m_folder.isEmpty())
        places->set(ancestor, Places::Inside);
    // The order matters: the set is complete and owned by m_read before the release store makes it
    // visible, and the acquire loads in accepts and IsAcceptKey pair with that store. Older sets
    // stay in m_read because another thread may still be reading one.
    const Places* published = places.get();
    m_read.push_back(std::move(places));
    m_places.store(published, std::memory_order_release);
}

// Answers for itself without asking the links behind, so the key of the chain is the folder word
// from here outwards. IsAcceptKey must judge that same word.
int FilterParameterByFolder::KeyOffset(std::uint32_t* offset)
{
    if (offset)
        *offset = parameterFields().folder;
    return 1;
}

int FilterParameterByFolder::ownReadOffsets(std::uint32_t* offsets, int room) const
{
    return put(offsets, room, {parameterFields().folder});
}

int FilterParameterByType::ownReadOffsets(std::uint32_t* offsets, int room) const
{
    // With mask 15 accepts returns before it touches the record, so no field is reported as read.
    return m_mask == 15 ? 0 : put(offsets, room, {parameterFields().type});
}

// Must name every field that accepts may search. With fields 7 it reports the name, the short name
// and the source information, each only while room is left.
int FilterParameterByPattern::ownReadOffsets(std::uint32_t* offsets, int room) const
{
    const ParameterFields& f = parameterFields();
    int n = 0;
    if (m_fields & Name)
        n += put(offsets + n, room - n, {f.name});
    if (m_fields & ShortName)
        n += put(offsets + n, room - n, {f.shortName});
    if (m_fields & SourceInfo)
        n += put(offsets + n, room - n, {f.source});
    return n;
}

// Refuses only a folder known to be Outside. Cycle passes so that accepts can count and report it,
// Unknown passes so that accepts can walk the parents, and before the first prepareBuild every
// word passes.
int FilterParameterByFolder::IsAcceptKey(std::uint32_t word)
{
    if (word == m_folder.toUINT())
        return 1;
    const Places* places = m_places.load(std::memory_order_acquire);
    return !places || places->of(word) != Places::Outside ? 1 : 0;
}

// Judges by the published places and falls back to the slower walk through the project only when
// there are none or the folder is Unknown. A parameter directly in the filter's folder needs
// neither.
bool FilterParameterByFolder::accepts(const Describe& describe) const
{
    const GID_Folder folder = DescribeParameter(describe).gidFolder();
    if (folder == m_folder)
        return true;
    if (const Places* places = m_places.load(std::memory_order_acquire)) {
        switch (places->of(folder.toUINT())) {
        case Places::Inside: return true;
        case Places::Outside: return false;
        case Places::Cycle: reportCycle(folder); return false;
        case Places::Unknown: break; // made after the folders were read
        }
    }
    return isChildNodeOf(folder, m_folder);
}

void FilterParameterByFolder::reportCycle(GID_Folder folder) const
{
    // A ring of parents: the parameter is outside, and the ring is reported once.
    if (m_cycles.fetch_add(1) == 0)
        ulvoCritical("FilterParameterByFolder::isChildNodeOf")
            << "Folder list corrupted: a cycle of parents. Folder name:" << DescribeFolder::find(folder).name()
            << ", gid:" << folder.toString();
}

// Looks up each parent in the project at the time of the call. A start equal to the ancestor
// counts as below it, and a missing record on the way gives false.
bool FilterParameterByFolder::isChildNodeOf(GID_Folder start, const GID_Folder& ancestor) const
{
    GID_Folder current = start;
    std::set<std::uint32_t> seen;
    while (current != ancestor) {
        const DescribeFolder record = DescribeFolder::find(current);
        if (record.isNull())
            return false;
        // Each folder passed is remembered; meeting one a second time proves a ring, which would
        // otherwise keep the loop running forever.
        if (!seen.insert(current.toUINT()).second) {
            reportCycle(current);
            return false;
        }
        current = record.gidParent();
        if (current.isEmpty())
            return false;
    }
    // The loop ends here only with `current` equal to the ancestor, so this is false just when
    // both are empty.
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
    // Without a record of the station its number is shown, so the description still tells which
    // one is meant.
    append(text, navy(station.isNull() ? QString::number(m_registrator) : station.name()));
}

// ---- FilterParameterByPattern

FilterParameterByPattern::FilterParameterByPattern(const CString& find, int fields, AbstractFilterDescibeList* next)
    : FilterParameter(next), m_stemmer(sb_stemmer_new("russian", nullptr)), m_fields(fields), m_typed(fromCp(find))
{
    // The stemmer is needed only for this call. When it could not be created it is null, and
    // compile returns the escaped text unstemmed.
    const QString pattern = compile(m_typed, m_stemmer);
    m_expression.setPattern(pattern);
    m_expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    // A backslash shows that a special character was escaped, and a leading "^" that the text had
    // a star; a typed "^" would begin with a backslash. "abc*" becomes "^abc.*$", which has no
    // backslash, so the second test is needed.
    m_plain = !pattern.isEmpty() && !pattern.contains(QLatin1Char('\\')) && !pattern.startsWith(QLatin1Char('^'));
    if (m_plain) {
        m_needle = pattern;
        const FoldClasses& classes = foldClasses();
        m_bytes = true;
        for (const QChar c : m_needle) {
            const auto known = classes.byFolded.find(c.toCaseFolded().unicode());
            if (c.isSurrogate() || known == classes.byFolded.end()) {
                m_bytes = false; // no stored text holds it: searched as text
                break;
            }
            // The needle "темп" becomes the classes D2 C5 CC CF, which are the bytes of "ТЕМП".
            // When the loop stops early the part collected is not used, because m_bytes is false.
            m_needleBytes.push_back(known->second);
        }
    }
}

FilterParameterByPattern::~FilterParameterByPattern()
{
    if (m_stemmer)
        sb_stemmer_delete(m_stemmer);
}

// "насос*" becomes "^насос.*$" and must match a whole name. "температура" has no star and is cut
// to "температур", so it also finds "температуры". An empty text gives an empty pattern.
QString FilterParameterByPattern::compile(const QString& typed, sb_stemmer* stemmer)
{
    QString text = typed;
    text.replace(QChar(u'ё'), QChar(u'е'));
    text.replace(QChar(u'Ё'), QChar(u'Е'));
    QString escaped;
    escaped.reserve(text.size() * 2);
    // Each typed character is looked at once, so the backslashes added here are not escaped again.
    for (const QChar c : text) {
        if (kSpecials.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // By now a typed star reads "\*". Turning it into ".*" after the escaping keeps it apart from
    // a typed dot, which stays "\.".
    escaped.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
    if (escaped.contains(QStringLiteral(".*")))
        return QLatin1Char('^') + escaped + QLatin1Char('$');
    if (!stemmer || escaped.isEmpty())
        return escaped;
    // sb_stemmer_new was given no encoding and so works in UTF-8; the text is converted both ways.
    const QByteArray word = escaped.toUtf8();
    const sb_symbol* stem = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.constData()), word.size());
    if (!stem)
        return QString();
    // The stem lies in the stemmer's own buffer, which the next call overwrites, so it is copied
    // into a QString at once.
    return QString::fromUtf8(reinterpret_cast<const char*>(stem), sb_stemmer_length(stemmer));
}

bool FilterParameterByPattern::accepts(const Describe& describe) const
{
    // Also covers an expression that does not compile: the filter then hides nothing.
    if (m_expression.pattern().isEmpty() || !m_expression.isValid())
        return true;
    const DescribeParameter parameter(describe);
    // A null parameter has no record to read bytes from and goes through the text getters below.
    if (m_bytes && !parameter.isNull()) {
        // The texts as stored, without decoding each into a string of its own.
        const CDescribeOfParameter* record = parameter.ptr();
        // The texts are arrays inside the record, so sizeof gives the full room of each, which
        // bounds the search. One matching field is enough.
        return ((m_fields & Name) && matchesBytes(record->name, sizeof record->name)) ||
               ((m_fields & ShortName) && matchesBytes(record->shortName, sizeof record->shortName)) ||
               ((m_fields & SourceInfo) && matchesBytes(record->sourceInfo, sizeof record->sourceInfo));
    }
    if ((m_fields & Name) && matches(parameter.name()))
        return true;
    if ((m_fields & ShortName) && matches(parameter.shortName()))
        return true;
    if ((m_fields & SourceInfo) && matches(parameter.sourceInfo()))
        return true;
    return false;
}

// Tries the needle at every position and compares letter classes instead of bytes, so "Темп" and
// "ТЕМП" both match the needle "темп". A text of 6 bytes and a needle of 4 give the positions 0 to
// 2.
bool FilterParameterByPattern::matchesBytes(const char* field, std::size_t size) const
{
    const std::string_view text = ::fieldText(field, size);
    const std::size_t n = m_needleBytes.size();
    if (n > text.size())
        return false;
    const std::uint8_t* of = foldClasses().of;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at + n <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < n && of[bytes[at + k]] == m_needleBytes[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// A plain pattern means the same as text and as an expression, so both branches give the same
// answer.
bool FilterParameterByPattern::matches(const QString& text) const
{
    if (m_plain)
        return text.contains(m_needle, Qt::CaseInsensitive);
    return m_expression.match(text).hasMatch();
}

void FilterParameterByPattern::appendDescription(CString& text) const
{
    FilterParameter::appendDescription(text);
    if (m_expression.pattern().isEmpty())
        return;
    append(text, QStringLiteral(", содержащие "));
    // Shows the text as typed, not the stem or the escaped pattern that is really searched.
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
    // Both halves must parse and fit 16 bits. "12.5" gives registrator 12 and index 5; "12.70000"
    // is too large and leaves m_gid as constructed. Without a point, `point` is -1 and the first
    // test fails.
    if (point > 0 && registratorOk && indexOk && registrator <= 0xFFFF && index <= 0xFFFF)
        m_gid = GID_Par(CGID_Par(static_cast<std::uint16_t>(registrator), static_cast<std::uint16_t>(index)));
}

bool FilterParameterByGid::accepts(const Describe& describe) const
{
    const GID_Par gid = DescribeParameter(describe).gid();
    // The text may match anywhere in the identifier, so the registrator is compared as well. An
    // identifier written "12.57" contains "2.5", but its registrator 12 is not 2 and it is
    // refused; "2.57" passes.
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
    // "ю" and "б" sit on the keys that give "." and "," in the Latin layout, so "12ю5" typed in
    // the Russian layout is read as "12.5".
    static const QRegularExpression form(QStringLiteral("^(\\d+)[\\.\\,юб](\\d+)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    // Written only on a match; otherwise the caller's string is left as it was.
    if (normal)
        *normal = match.captured(1) + QLatin1Char('.') + match.captured(2);
    return true;
}

// The new filter has no reference yet, so the caller must take one. The folders are not read here
// either: prepareBuild has to be called on the returned link before a list is built.
FilterParameter* buildSearchFilter(const CString& find, bool tableView, AbstractFilterDescibeList* next,
                                   CString& description)
{
    const QString text = fromCp(find);
    QString normal;
    FilterParameter* filter = nullptr;
    // The number form is tested first, so "12.5" is always taken as an identifier and never
    // searched among the names.
    if (numberForm(text, &normal))
        filter = new FilterParameterByGid(normal, next);
    else
        filter = new FilterParameterByPattern(find, tableView ? 7 : 2, next);
    // Emptied first because the links choose their capitals and commas by whether the text is
    // empty.
    description.Empty();
    if (filter)
        filter->appendDescription(description);
    else
        description = "filter = nullptr";
    return filter;
}

} // namespace paramfilters
