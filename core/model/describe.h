#pragma once
// A handle of one record of the data server: one pointer into the record that the data server
// keeps in its own memory (layouts in runtime/records/describe.h). It neither owns nor copies the record:
// getters read the data server's record, setters change it in place, and update() asks the data
// server to write it back. A null pointer makes a null handle. Records built in the caller's own
// memory are the stand-alone copies (describedummy.h).
//
// Describe holds what every kind of record shares: the kind, the identifier inside its list and
// the owner list, the four status flags, writing back and the null-handle diagnostics. One handle
// class per kind derives from it and adds no field (DescribeParameter and the others).
//
// Failures are answered by the result with one critical line of Qt's message log
// (core/types/corelog.h). An accessor used on a null handle logs "<class text> is null" with the
// place and answers its default. Handles are plain values without locking: use one in the thread
// that works with the record.
#include "core/ulvocore_api.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#endif

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class CDescribe;

class ULVOCORE_API Describe {
    Q_GADGET
    Q_PROPERTY(Describe::TypeDescribe typeDescribe READ typeDescribe)
    Q_PROPERTY(bool working READ isWorking)
    Q_PROPERTY(bool enableWork READ isEnableWork)
public:
    // The record kind codes of the record head.
    enum class TypeDescribe : std::int32_t {
        Algorithm = 109,
        Archive = 106,
        Complex = 116,
        Connection = 104,
        Device = 118,
        Folder = 862,
        Input = 114,
        Module = 115,
        Parameter = 117,
        Station = 105,
        UserGroup = 119,
        UnknownType = 100,
    };
    Q_ENUM(TypeDescribe)

    // Bits of the record's status word that the handles serve; the others belong to the data
    // server and are never changed here.
    enum StatusBit : std::uint32_t {
        StatusError = 0x00000100,
        StatusSpare = 0x00000200,
        StatusRunning = 0x00000400,
        StatusWorking = 0x10000000,
        StatusEnableWork = 0x20000000,
    };

    // The identifier of a record without one (a stand-alone copy not yet added to a list).
    static constexpr std::uint32_t kNoIdRecord = 0xFFFFFFFFu;

    Describe(CDescribe* describe = nullptr) : describe_(describe) {}
    Describe(const Describe&) = default;
    Describe& operator=(const Describe&) = default;
    Describe& operator=(CDescribe* describe)
    {
        describe_ = describe;
        return *this;
    }
    ~Describe() = default;

    // Identity: the same record, not equal contents.
    bool operator==(const Describe& other) const { return describe_ == other.describe_; }
    bool operator!=(const Describe& other) const { return describe_ != other.describe_; }

    bool isNull() const { return describe_ == nullptr; }
    bool isValid() const { return describe_ != nullptr; }
    explicit operator bool() const { return describe_ != nullptr; }
    CDescribe* ptr() const { return describe_; }

    // ---- kind (no log line on a null handle)
    // The record's kind code; UnknownType for a null handle, the raw code for a code outside the
    // table.
    TypeDescribe typeDescribe() const;
    // "Parameter", "Device", ...; "UnknownType" for a null handle.
    QString typeDescribeString() const;
    // The key of the value; empty for a value that is no key.
    static QString typeDescribeString(const TypeDescribe& type);
    bool isDescribeAlgorithm() const { return is(TypeDescribe::Algorithm); }
    bool isDescribeArchive() const { return is(TypeDescribe::Archive); }
    bool isDescribeComplex() const { return is(TypeDescribe::Complex); }
    bool isDescribeConnection() const { return is(TypeDescribe::Connection); }
    bool isDescribeDevice() const { return is(TypeDescribe::Device); }
    bool isDescribeFolder() const { return is(TypeDescribe::Folder); }
    bool isDescribeInput() const { return is(TypeDescribe::Input); }
    bool isDescribeModule() const { return is(TypeDescribe::Module); }
    bool isDescribeParameter() const { return is(TypeDescribe::Parameter); }
    bool isDescribeStation() const { return is(TypeDescribe::Station); }
    bool isDescribeUserGroup() const { return is(TypeDescribe::UserGroup); }
    // The eleven kinds in declaration order (UnknownType excluded), and their keys.
    static const QList<TypeDescribe>& types();
    static QStringList stringTypes();

    // ---- identity and owner list
    // kNoIdRecord on a null handle.
    std::uint32_t idRecord() const;
    void clearIdRecord();
    // Empty on a null handle.
    GID_List gidListOwner() const;
    void setGidListOwner(const GID_List& list);

    // ---- status (0 and false on a null handle; setters change only their bit)
    std::uint32_t status() const;
    bool isError() const;
    bool isSpare() const;
    bool isWorking() const;
    bool isEnableWork() const;
    void setError(bool on);
    void setSpare(bool on);
    void setWorking(bool on);
    void setEnableWork(bool on);
    void resetError() { setError(false); }
    void resetSpare() { setSpare(false); }
    void resetWorking() { setWorking(false); }
    void resetEnableWork() { setEnableWork(false); }

    // ---- writing back
    // Asks the data server to write this record back through its owner list: the record is found
    // there by its identifier and must be this very record. True when the data server wrote it.
    // On failure one critical line is logged and, when `reason` is given, it receives the reason
    // (the data server's own text when it refused the change); a refusal is also shown in a
    // critical message box, but only on the GUI thread of an interactive program.
    bool update(QString* reason = nullptr) const;

    // Why an object that is enabled for work does not work: the answer of the kind's handle for
    // devices, complexes, modules and inputs, "Reason unknown" for the other kinds; "Describe is
    // null" for a null handle (after the log line).
    QString reasonNotWorking() const;

    // The names of the class's own gadget properties: "typeDescribe", "working", "enableWork".
    static QStringList fields();

protected:
    // Writes the null-handle line when `describe` is null: `message`, then the place.
    void checkDescribePtr(const CDescribe* describe, const char* message, const char* file, int line,
                          const char* function) const;

    // The names of the gadget properties that `meta` itself declares, in declaration order.
    static QStringList ownPropertyNames(const QMetaObject& meta);

private:
    bool is(TypeDescribe type) const { return describe_ && typeDescribe() == type; }
    void setStatusBit(std::uint32_t bit, bool on, const char* function);

    CDescribe* describe_;
};

// The null-handle check at the start of an accessor: logs with this place when `pointer` is null.
#define ULVO_CHECK_DESCRIBE(pointer, message, function) \
    checkDescribePtr(pointer, message, __FILE__, __LINE__, function)
