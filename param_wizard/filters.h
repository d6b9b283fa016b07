#pragma once
// The wizard's parameter filters: the chain through which the list pane sees the project's
// parameters, from the outermost link in:
//
//   search     FilterParameterByPattern (a name pattern) or FilterParameterByGid (an identifier)
//   types      FilterParameterByType (the low four setup flags: 1 analog, 2 discrete, 4 outflow,
//              8 string; 15 any)
//   tree       FilterParameterByFolder, FilterParameterByRegistrator or a plain FilterParameter
//   external   the calling device's filter (any AbstractFilterDescibeList), optional
//
// A record is shown when every link accepts it (the inner links decide first). Each link writes an
// HTML description (values in navy bold, an external filter named in red); names and typed texts
// are HTML-escaped there, so markup in them shows as text. Descriptions are 8-bit Windows-1251.
//
// Pattern: "ё"/"Ё" become "е"/"Е"; the fifteen characters []{}()\/^$.|?*+ match themselves; a
// star matches any run, and a text with a star must match a whole name; a text without one is
// stemmed as one Russian word (Snowball "russian") and searched anywhere; without a stemmer it is
// searched unstemmed. Letter case is ignored. An empty pattern accepts everything.
//
// Filters are counted (they start at 0; every holder adds and releases a reference) and fixed once
// part of a chain, except the tree filter's next filter, set once before the chain is handed over.
// Made and described on the wizard thread; accepts() may run on any thread.
#include "core/lists/filterdescribelist.h"
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "platform/mfc/cstring.h"

#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

struct sb_stemmer;
class DescribeList;

class FilterParameter : public AbstractFilterDescibeList {
public:
    explicit FilterParameter(AbstractFilterDescibeList* next = nullptr) : AbstractFilterDescibeList(next) {}

    bool accepts(const Describe& describe) const override;
    // Appends the description of the links behind this one, then this link's own.
    virtual void appendDescription(CString& text) const;
    // Replaces the next filter (a reference on the new one first, then the old one goes).
    void setNext(AbstractFilterDescibeList* next);
    // Called on the wizard thread before a list is built through the chain: every link behind
    // this one (and this one) reads once what it needs from the project for the whole build.
    // `folders`: a live list of the project's folders the caller keeps (read instead of a list
    // made for the build), or null.
    virtual void prepareBuild(const DescribeList* folders = nullptr);
    // The word the chain refuses by (listfilter.h): the links pass the question on to the links
    // behind them; the folder link answers with the parameter's folder.
    int KeyOffset(std::uint32_t* offset) override;
    int IsAcceptKey(std::uint32_t word) override;
    // The parts of a parameter record the chain reads: the links' behind, then this link's own.
    int ReadOffsets(std::uint32_t* offsets, int room) override;

protected:
    ~FilterParameter() override = default;
    // The parts of a parameter record this link's own rule reads.
    virtual int ownReadOffsets(std::uint32_t* offsets, int room) const { return 0; }
};

class FilterParameterByType final : public FilterParameter {
public:
    FilterParameterByType(int mask, AbstractFilterDescibeList* next = nullptr)
        : FilterParameter(next), m_mask(mask & 0xF)
    {
    }
    bool accepts(const Describe& describe) const override;
    void appendDescription(CString& text) const override;
    int mask() const { return m_mask; }

protected:
    int ownReadOffsets(std::uint32_t* offsets, int room) const override;

private:
    int m_mask;
};

class FilterParameterByFolder final : public FilterParameter {
public:
    explicit FilterParameterByFolder(const GID_Folder& folder, AbstractFilterDescibeList* next = nullptr);
    ~FilterParameterByFolder() override;

    bool accepts(const Describe& describe) const override;
    void appendDescription(CString& text) const override;
    // The parameter's folder word: a folder known to lie outside refuses (after prepareBuild; a
    // folder not read, below a cycle or the filter's own is left to accepts).
    int KeyOffset(std::uint32_t* offset) override;
    int IsAcceptKey(std::uint32_t word) override;
    // Reads the folders: each folder's place (below the filter's folder, outside, or below a cycle
    // of parents) is known from then on without a look-up per parameter. Before the first call,
    // and for a folder made after the last, the parents are walked (isChildNodeOf).
    void prepareBuild(const DescribeList* folders = nullptr) override;
    // Whether `start` lies below `ancestor`. A cycle in the parents (a folder its own parent, or a
    // longer ring) ends the walk with false and is logged once per filter.
    bool isChildNodeOf(GID_Folder start, const GID_Folder& ancestor) const;
    // How many parameters met a cycle of parents (each counts as outside).
    int cycles() const { return m_cycles.load(); }

protected:
    int ownReadOffsets(std::uint32_t* offsets, int room) const override;

private:
    struct Places;
    void reportCycle(GID_Folder folder) const;

    GID_Folder m_folder;
    mutable std::atomic<int> m_cycles{0};
    // The folders' places as last read; the readers on the data server's threads see a whole set
    // (published after it is made, kept until the filter goes).
    std::atomic<const Places*> m_places{nullptr};
    std::vector<std::unique_ptr<const Places>> m_read;
};

class FilterParameterByRegistrator final : public FilterParameter {
public:
    explicit FilterParameterByRegistrator(std::uint16_t registrator, AbstractFilterDescibeList* next = nullptr)
        : FilterParameter(next), m_registrator(registrator)
    {
    }
    bool accepts(const Describe& describe) const override;
    void appendDescription(CString& text) const override;

private:
    std::uint16_t m_registrator;
};

class FilterParameterByPattern final : public FilterParameter {
public:
    enum Field { SourceInfo = 1, Name = 2, ShortName = 4 };

    // `find`: the text as typed, Windows-1251.
    FilterParameterByPattern(const CString& find, int fields, AbstractFilterDescibeList* next = nullptr);
    ~FilterParameterByPattern() override;

    bool accepts(const Describe& describe) const override;
    void appendDescription(CString& text) const override;
    const QRegularExpression& expression() const { return m_expression; }
    const QString& typed() const { return m_typed; }

protected:
    int ownReadOffsets(std::uint32_t* offsets, int room) const override;

public:

    // The expression's pattern for a typed text (null stemmer: no stemming).
    static QString compile(const QString& typed, sb_stemmer* stemmer);

private:
    bool matches(const QString& text) const;

    sb_stemmer* m_stemmer = nullptr;
    int m_fields;
    QString m_typed;
    QRegularExpression m_expression;
    // A pattern of plain characters (no special, no star) is searched as text, without the
    // expression's machinery for each name.
    bool m_plain = false;
    QString m_needle;
    // The plain needle as Windows-1251 letter classes (see matchesBytes), when every character
    // of it has one; the records' texts are then searched as they are stored.
    bool m_bytes = false;
    std::vector<std::uint8_t> m_needleBytes;
    bool matchesBytes(const char* field, std::size_t size) const;
};

class FilterParameterByGid final : public FilterParameter {
public:
    // `text`: digits, ".", digits.
    explicit FilterParameterByGid(const QString& text, AbstractFilterDescibeList* next = nullptr);
    bool accepts(const Describe& describe) const override;
    void appendDescription(CString& text) const override;

private:
    QString m_text;
    GID_Par m_gid;
};

namespace paramfilters {

// Whether the whole text is of the number form (digits, one of ".,юб", digits), and its normal
// form with "." in `normal`.
bool numberForm(const QString& text, QString* normal = nullptr);
// The search link for the find text over `next`: an identifier filter for the number form, else a
// pattern filter over the name (fields 2) or, in the table view, name, short name and source
// information (7). Its chain's description goes to `description` ("filter = nullptr" without one).
FilterParameter* buildSearchFilter(const CString& find, bool tableView, AbstractFilterDescibeList* next,
                                   CString& description);

} // namespace paramfilters
