#pragma once
// The actions of the oscilloscope's forms written as tables: a row per action, made with its
// object name (by which a window finds it again, and mirrors a frame's action onto its own of the
// same name), its picture and whether it checks, and given its texts translated in the form's
// context. GUI thread only.
#include <QList>

#include <string_view>
#include <type_traits>

class QAction;
class QObject;

namespace trendscope {

struct ActionRow {
    const char* name;
    const char* text;
    const char* tip;              // the tool tip, or null for none
    const char* shortcut;         // a portable key sequence, or null
    const char* icon;             // a picture of the folder's resources, or null
    bool checkable;
    const char* status = nullptr; // the status tip, or null for none
};

// A new action of `owner` with the row's object name, picture and checkability (no texts yet).
QAction* makeAction(QObject* owner, const ActionRow& row);
// The row's texts translated in `context`, and its shortcut.
void translateAction(QAction* action, const ActionRow& row, const char* context);
// The action of that object name among `actions`; null when there is none.
QAction* findAction(const QList<QAction*>& actions, const char* name);

namespace detail {
template <const auto& Table>
struct TableTag {};
// Whether `Table` is one of `Tables` (the same object, not an equal one). The objects are told
// apart as template arguments: comparing their addresses is no constant expression where the
// compiler instruments globals (the address sanitizer).
template <const auto& Table, const auto&... Tables>
inline constexpr bool kTableAmong = (std::is_same_v<TableTag<Table>, TableTag<Tables>> || ...);
} // namespace detail

// The name of an action that one of a form's tables holds, checked when the program is built: a
// name that none of them holds does not compile (an action looked up by a misspelt name would be
// a null pointer when the user clicks). The empty name stands for a separator in a list of names.
template <const auto&... Tables>
class ActionName {
public:
    consteval ActionName(const char* name) : m_name(name)
    {
        if (*name && !(holds(Tables, name) || ...))
            throw "no action of this name in the form's tables";
    }
    // A name checked against some of these tables is one of these tables' names too (the frame's
    // actions are also the main window's).
    template <const auto&... Others>
        requires(detail::kTableAmong<Others, Tables...> && ...)
    constexpr ActionName(ActionName<Others...> other) : m_name(other.c_str())
    {
    }
    constexpr const char* c_str() const { return m_name; }
    constexpr bool isSeparator() const { return !*m_name; }

private:
    template <typename Rows>
    static consteval bool holds(const Rows& rows, std::string_view name)
    {
        for (const ActionRow& row : rows)
            if (name == row.name)
                return true;
        return false;
    }

    const char* m_name;
};

// A form whose actions are made from its tables: the actions in the order they were made, the one
// of a name checked when built, and the one of a name known only at run time (a table's row).
template <const auto&... Tables>
struct ActionForm {
    using Name = ActionName<Tables...>;

    QList<QAction*> actions;

    // Null only for the separator's empty name.
    QAction* action(Name name) const { return name.isSeparator() ? nullptr : findAction(actions, name.c_str()); }
    // Null when the form has no action of that object name.
    QAction* find(const char* name) const { return findAction(actions, name); }
};

} // namespace trendscope
