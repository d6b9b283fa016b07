// The record handle base: kind, identity, owner list, status and the null-handle diagnostics.
#include "core/model/describe.h"
#include "core/model/modeltext_p.h"

#include "core/types/corelog.h"
#include "runtime/records/describe.h"


namespace {
constexpr const char* kNull = "Describe is null";
} // namespace

// ---- kind

Describe::TypeDescribe Describe::typeDescribe() const
{
    // A code outside the enumeration passes through the cast unchanged, so callers that switch on
    // the result need a default branch.
    return describe_ ? static_cast<TypeDescribe>(describe_->typeDescribe) : TypeDescribe::UnknownType;
}

QString Describe::typeDescribeString() const
{
    return typeDescribeString(typeDescribe());
}

QString Describe::typeDescribeString(const TypeDescribe& type) { return model::detail::enumKey(type); }

const QList<Describe::TypeDescribe>& Describe::types()
{
    // Kept by hand beside the enumeration: a new kind has to be added here too, or types() and
    // stringTypes() will omit it.
    static const QList<TypeDescribe> list{
        TypeDescribe::Algorithm, TypeDescribe::Archive, TypeDescribe::Complex, TypeDescribe::Connection,
        TypeDescribe::Device,    TypeDescribe::Folder,  TypeDescribe::Input,   TypeDescribe::Module,
        TypeDescribe::Parameter, TypeDescribe::Station, TypeDescribe::UserGroup,
    };
    return list;
}

QStringList Describe::stringTypes() { return model::detail::enumKeys(types()); }

// ---- identity and owner list

std::uint32_t Describe::idRecord() const
{
    // The check only logs and doesn't return, so the pointer must be tested again before it is
    // dereferenced. The other accessors follow the same pattern.
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::idRecord");
    return describe_ ? describe_->idRecord : kNoIdRecord;
}

void Describe::clearIdRecord()
{
    // Overwrites the identifier in the record itself, so every handle of the same record reads
    // kNoIdRecord afterwards.
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::clearIdRecord");
    if (describe_)
        describe_->idRecord = kNoIdRecord;
}

GID_List Describe::gidListOwner() const
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::gidListOwner");
    return describe_ ? GID_List(describe_->gidListOwner) : GID_List();
}

void Describe::setGidListOwner(const GID_List& list)
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::setGidListOwner");
    if (describe_)
        describe_->gidListOwner = list.toCGID_List();
}

// ---- status

std::uint32_t Describe::status() const
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::status");
    // Zero is also the status of a record with no bits set; only isValid() tells the two cases
    // apart.
    return describe_ ? describe_->status : 0;
}

bool Describe::isError() const
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::isError");
    // Each flag is tested by its own mask, so several can hold together: a status of 0x10000100 is
    // both in error and working.
    return describe_ && (describe_->status & StatusError);
}

bool Describe::isSpare() const
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::isSpare");
    return describe_ && (describe_->status & StatusSpare);
}

bool Describe::isWorking() const
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::isWorking");
    return describe_ && (describe_->status & StatusWorking);
}

bool Describe::isEnableWork() const
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, "Describe::isEnableWork");
    return describe_ && (describe_->status & StatusEnableWork);
}

// Shared by the four setters. `function` carries the public setter's name, so the log line names
// the call the user made, although the file and line are those of the check below.
void Describe::setStatusBit(std::uint32_t bit, bool on, const char* function)
{
    ULVO_CHECK_DESCRIBE(describe_, kNull, function);
    if (describe_)
        describe_->SetStatusBit(bit, on);
}

void Describe::setError(bool on) { setStatusBit(StatusError, on, "Describe::setError"); }
void Describe::setSpare(bool on) { setStatusBit(StatusSpare, on, "Describe::setSpare"); }
void Describe::setWorking(bool on) { setStatusBit(StatusWorking, on, "Describe::setWorking"); }
void Describe::setEnableWork(bool on) { setStatusBit(StatusEnableWork, on, "Describe::setEnableWork"); }

// ---- field names and diagnostics

QStringList Describe::ownPropertyNames(const QMetaObject& meta)
{
    QStringList names;
    // Starting at propertyOffset() skips inherited properties, so a derived handle passing its own
    // meta-object gets just the names it declares. For Describe, which has no base gadget, the
    // loop starts at 0.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names << QString::fromLatin1(meta.property(i).name());
    return names;
}

QStringList Describe::fields()
{
    // The meta-object named here is that of Describe, whichever handle class the call is made
    // through.
    return ownPropertyNames(staticMetaObject);
}

void Describe::checkDescribePtr(const CDescribe* describe, const char* message, const char* file, int line,
                                const char* function) const
{
    // A null pointer costs one log line and nothing more: control returns to the accessor, which
    // then answers its default. The place comes from the macro, so it points at the accessor and
    // not at this function.
    if (!describe)
        ulvo::log::CriticalLine(file, line, function) << message;
}
