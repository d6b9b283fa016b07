#pragma once
// The filter by name that the lists of several kinds carry: a record passes when its whole name
// equals the text under the filter's case sensitivity (case-sensitive unless given). A kind's
// list names this template of its kind (`using FilterByName = lists::NameFilterT<DescribeFolder>;`),
// so filters of two kinds are two classes and never compare equal.
#include "core/lists/filterdescribelist.h"

#include <QString>

namespace lists {

template <class T>
class ULVOCORE_API NameFilterT : public AbstractFilterDescibeList {
public:
    explicit NameFilterT(const QString& name, AbstractFilterDescibeList* next = nullptr)
        : NameFilterT(name, Qt::CaseSensitive, next)
    {
    }
    NameFilterT(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr)
        : AbstractFilterDescibeList(next), name_(name), case_(sensitivity)
    {
    }
    ~NameFilterT() override = default;

    const QString& name() const { return name_; }
    Qt::CaseSensitivity caseSensitivity() const { return case_; }
    // Takes effect at the next evaluation of the list (it does not filter the list again).
    void setCase(const Qt::CaseSensitivity& sensitivity) { case_ = sensitivity; }

    bool accepts(const Describe& describe) const override
    {
        return QString::compare(T(describe).name(), name_, case_) == 0;
    }
    // The same class, the same text (exact comparison) and the same case sensitivity.
    bool isEqual(const AbstractFilterDescibeList* other) const override
    {
        if (!sameClass(other))
            return false;
        const auto* o = static_cast<const NameFilterT*>(other);
        return o->name_ == name_ && o->case_ == case_;
    }

private:
    QString name_;
    Qt::CaseSensitivity case_;
};

} // namespace lists
