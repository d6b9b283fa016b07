// Where a parameter takes its value from: decoding and encoding the three source fields, and
// linking the parameter to its source object.
#include "core/model/describeparameter.h"
#include "core/model/otherkinds_p.h"

#include "core/types/corelog.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kNull = "Describe parameter is null";

using Kind = Describe::TypeDescribe;

// The record that an address names: the complex of a complex-level address, the module of a
// module-level one, the input of an input-level one; null when there is none.
CDescribe* sourceObject(const GID_Input& address)
{
    if (address.isComplex())
        return model::detail::findAddressRecord(address, Kind::Complex);
    if (address.isModule())
        return model::detail::findAddressRecord(address, Kind::Module);
    if (address.isInput())
        return model::detail::findAddressRecord(address, Kind::Input);
    return nullptr;
}

// Records changed and written back during one link, with their images from before, so that all
// of them can be put back when a later one cannot be written.
class LinkChanges {
public:
    // Keeps the record's present image; call before changing it.
    void remember(CDescribe* record)
    {
        const unsigned size = CDescribe::SizeOf(record->typeDescribe);
        Entry entry{record, std::vector<unsigned char>(size)};
        std::memcpy(entry.before.data(), record, size);
        entries_.push_back(std::move(entry));
    }

    // The last remembered record back as it was, in memory only (its write was refused).
    void dropLast()
    {
        restore(entries_.back());
        entries_.pop_back();
    }

    // Every remembered record back as it was, written back in the reverse order.
    void undo()
    {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            restore(*it);
            QString why;
            if (!Describe(it->record).update(&why))
                ulvoCritical("DescribeParameter::connectToSource")
                    << "Can't restore the link of" << qUtf8Printable(Describe(it->record).typeDescribeString())
                    << "record" << it->record->idRecord << "Reason:" << qUtf8Printable(why);
        }
        entries_.clear();
    }

private:
    struct Entry {
        CDescribe* record;
        std::vector<unsigned char> before;
    };
    static void restore(const Entry& entry) { std::memcpy(entry.record, entry.before.data(), entry.before.size()); }

    std::vector<Entry> entries_;
};

} // namespace

#define PARAMETER_PRESENT(function) \
    (checkDescribePtr(Describe::ptr(), kNull, __FILE__, __LINE__, function), Describe::ptr() != nullptr)

// ---- the three source fields

bool DescribeParameter::isValidGidSource() const
{
    if (!PARAMETER_PRESENT("DescribeParameter::isValidGidSource"))
        return false;
    return ptr()->gidDonor.IsEmpty() || ptr()->gidInput.IsEmpty();
}

GID_Source DescribeParameter::gidSource() const
{
    if (!PARAMETER_PRESENT("DescribeParameter::gidSource") || !isValidGidSource())
        return GID_Source();
    const CDescribeOfParameter* p = ptr();
    if (!p->gidDonor.IsEmpty())
        return GID_Source(GID_Par(p->gidDonor));
    if (p->gidInput.IsEmpty())
        return GID_Source();
    if (GID_List(p->gidListInput) == GID_List(GID_List::gidListAlgorithm()))
        return GID_Source(GID_Algorithm(p->gidInput.AsValue()));
    return GID_Source(GID_Input(p->gidInput));
}

void DescribeParameter::setGidInput(const GID_Input& address)
{
    constexpr const char* kFunction = "DescribeParameter::setGidInput";
    if (!PARAMETER_PRESENT(kFunction))
        return;
    CDescribeOfParameter* p = ptr();
    p->gidListInput = CGID_List();
    p->gidInput.Empty();
    if (address.isEmpty())
        return;

    if (address.isComplex()) {
        const CDescribe* complex =
            model::detail::findAddressRecord(GID_Input(address.idComplex(), 0xFF, 0xFFFF), Kind::Complex);
        if (!complex) {
            ulvoCritical(kFunction) << "Can't find describe complex" << qUtf8Printable(address.toString());
            return;
        }
        p->gidListInput = complex->gidListOwner;
        p->gidInput = address.toCGID_Input();
        return;
    }
    const CDescribe* module =
        model::detail::findAddressRecord(GID_Input(address.idComplex(), address.idModule(), 0xFFFF), Kind::Module);
    if (address.isModule()) {
        if (!module) {
            ulvoCritical(kFunction) << "Can't find describe module" << qUtf8Printable(address.toString());
            return;
        }
        p->gidListInput = module->gidListOwner;
    } else {
        if (!module) {
            ulvoCritical(kFunction) << "Can't find describe module for input" << qUtf8Printable(address.toString());
            return;
        }
        p->gidListInput = model::detail::moduleInputList(module).toCGID_List();
    }
    p->gidInput = address.toCGID_Input();
}

void DescribeParameter::setGidSource(const GID_Source& source)
{
    if (!PARAMETER_PRESENT("DescribeParameter::setGidSource"))
        return;
    if (source.isParameter() && !source.isEmpty()) {
        setGidInput(GID_Input());
        ptr()->gidDonor = source.gidParameter().toCGID_Par();
    } else if (source.isInput() && !source.isEmpty()) {
        setGidInput(source.gidInput());
        ptr()->gidDonor.Empty();
    } else if (source.isAlgorithm() && !source.isEmpty()) {
        setGidInput(GID_Input());
        ptr()->gidDonor.Empty();
        ptr()->gidListInput = GID_List::gidListAlgorithm();
        ptr()->gidInput = GID_Input(source.gidAlgorithm().toUINT()).toCGID_Input();
    } else {
        setGidInput(GID_Input());
        ptr()->gidDonor.Empty();
    }
}

// ---- linking to the source object

bool DescribeParameter::connectToSource(const GID_Source& source, QString* reason)
{
    constexpr const char* kFunction = "DescribeParameter::connectToSource";
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!PARAMETER_PRESENT(kFunction))
        return fail(QString::fromLatin1(kNull));
    const GID_Source current = gidSource();
    if (source == current)
        return fail(QStringLiteral("The parameter already has this source"));

    const GID_Par self = gid();
    LinkChanges changes;
    QString why;

    // The old source object no longer names this parameter. One that names another parameter
    // (a later link took it over) keeps that link.
    if (current.isInput()) {
        CDescribe* old = sourceObject(current.gidInput());
        if (old && model::detail::linkedParameter(old) == self) {
            changes.remember(old);
            model::detail::setLinkedParameter(old, GID_Par());
            if (!Describe(old).update(&why)) {
                changes.dropLast();
                return fail(why);
            }
        }
    }

    // The new source object names this parameter.
    if (source.isInput()) {
        const GID_Input address = source.gidInput();
        if (CDescribe* fresh = sourceObject(address)) {
            if (address.isInput()) {
                const auto* input = static_cast<const CDescribeOfInput*>(fresh);
                if (GID_Input(input->gid) != address)
                    ulvoCritical(kFunction) << "cross reference detected, gidParam:" << qUtf8Printable(self.toString())
                                            << " -> gidInput:" << qUtf8Printable(address.toString())
                                            << " -> gidParam:" << qUtf8Printable(GID_Par(input->gidParameter).toString());
            }
            changes.remember(fresh);
            model::detail::setLinkedParameter(fresh, self);
            if (!Describe(fresh).update(&why)) {
                changes.dropLast();
                changes.undo();
                return fail(why);
            }
        }
    }

    // This record takes the new source; one of the data server's is written back too, so that
    // it never disagrees with its source objects.
    const bool stored = ptr()->idRecord != kNoIdRecord;
    if (stored)
        changes.remember(ptr());
    setGidSource(source);
    setSourceInfo(QString());
    if (stored && !Describe::update(&why)) {
        changes.dropLast();
        changes.undo();
        return fail(why);
    }
    return true;
}
