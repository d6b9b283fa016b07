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

struct sb_stemmer;

class FilterParameter : public AbstractFilterDescibeList {
public:
    explicit FilterParameter(AbstractFilterDescibeList* next = nullptr) : AbstractFilterDescibeList(next) {}

    bool accepts(const Describe& describe) const override;
    // Appends the description of the links behind this one, then this link's own.
    virtual void appendDescription(CString& text) const;
    // Replaces the next filter (a reference on the new one first, then the old one goes).
    void setNext(AbstractFilterDescibeList* next);

protected:
    ~FilterParameter() override = default;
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

private:
    int m_mask;
};

class FilterParameterByFolder final : public FilterParameter {
public:
    explicit FilterParameterByFolder(const GID_Folder& folder, AbstractFilterDescibeList* next = nullptr)
        : FilterParameter(next), m_folder(folder)
    {
    }
    bool accepts(const Describe& describe) const override;
    void appendDescription(CString& text) const override;
    // Whether `start` lies below `ancestor`. A cycle in the parents (a folder its own parent, or a
    // longer ring) ends the walk with false and is logged once per filter.
    bool isChildNodeOf(GID_Folder start, const GID_Folder& ancestor) const;
    // How many walks met a cycle.
    int cycles() const { return m_cycles.load(); }

private:
    GID_Folder m_folder;
    mutable std::atomic<int> m_cycles{0};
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

    // The expression's pattern for a typed text (null stemmer: no stemming).
    static QString compile(const QString& typed, sb_stemmer* stemmer);

private:
    sb_stemmer* m_stemmer = nullptr;
    int m_fields;
    QString m_typed;
    QRegularExpression m_expression;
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
