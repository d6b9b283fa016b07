#pragma once
// What the handle classes of the record kinds share (DescribeStation, DescribeComplex and the
// others derive from DescribeT<Self, Record, Kind, Fields>; Self is the kind's handle class,
// Record its record class of runtime/records/describe.h): the constructors and assignments from
// any handle or record pointer, the record pointer of the kind, the kind code, the fields that
// several kinds' records carry alike, and the names of the kind's own properties.
//
// `Fields` names the shared fields the kind's record has (model::NameField and the others); only
// those accessors exist for the kind. On a null handle each of them logs the kind's null-handle
// text ("Describe complex is null", ...) with the accessor ("func: DescribeComplex::name") and
// answers that text (texts), the empty identifier or nothing.
//
// The members that read the record are defined in describet_p.h, which only a kind's own source
// includes: it instantiates the template once for the kind, with the kind's texts.
#include "core/model/describe.h"
#include "core/ulvocore_api.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#endif

#include <QString>
#include <QStringList>

class CDescribe;

namespace model {
// The shared fields of a record: name (and its raw text), options (and its raw text), the
// diagnostic parameter.
enum SharedField : unsigned { NameField = 1u, OptionsField = 2u, DiagParameterField = 4u };
} // namespace model

template <class Self, class Record, Describe::TypeDescribe Kind, unsigned Fields>
class ULVOCORE_API DescribeT : public Describe {
public:
    DescribeT() = default;
    DescribeT(const Describe& describe) : Describe(describe) {}
    DescribeT(CDescribe* describe) : Describe(describe) {}
    DescribeT(Record* describe);

    Self& operator=(const Describe& describe)
    {
        Describe::operator=(describe);
        return static_cast<Self&>(*this);
    }
    Self& operator=(CDescribe* describe)
    {
        Describe::operator=(describe);
        return static_cast<Self&>(*this);
    }
    Self& operator=(Record* describe);

    Record* ptr() const;

    static TypeDescribe typeDescribe() { return Kind; }

    QString name() const requires((Fields & model::NameField) != 0);
    void setName(const QString& name) requires((Fields & model::NameField) != 0);
    const char* rawName() const requires((Fields & model::NameField) != 0);
    QString options() const requires((Fields & model::OptionsField) != 0);
    void setOptions(const QString& options) requires((Fields & model::OptionsField) != 0);
    const char* rawOptions() const requires((Fields & model::OptionsField) != 0);
    GID_Par gidDiagParameter() const requires((Fields & model::DiagParameterField) != 0);
    void setGidDiagParameter(const GID_Par& parameter) requires((Fields & model::DiagParameterField) != 0);

    // The names of the gadget properties the kind's class itself declares, in declaration order.
    static QStringList fields() { return ownPropertyNames(Self::staticMetaObject); }

protected:
    // The record after the null-handle check: a null handle logs the kind's null text, naming
    // the accessor `member` of the kind's class.
    Record* record(const char* member) const;
    // The null-handle text of the kind.
    static const char* nullText();
    // A text field of the record (`field`: a member pointer to a fixed-size 8-bit text), and its
    // raw bytes; the null text on a null handle.
    template <auto field>
    QString text(const char* member) const;
    template <auto field>
    void setText(const char* member, const QString& text);
    template <auto field>
    const char* raw(const char* member) const;
    // Any other field, read as a T (`fallback` on a null handle) or written from a value.
    template <class T, auto field>
    T value(const char* member, const T& fallback = T()) const;
    template <auto field, class V>
    void setValue(const char* member, const V& value);
};
