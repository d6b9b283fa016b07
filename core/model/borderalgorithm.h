#pragma once
// The border algorithm of an analog parameter: the rule by which crossing one of the four alarm
// borders (LL, L, H, HH) takes effect: at once, after a delay, after a step or with a hysteresis.
// A view: one pointer to the algorithm part of an analog property block (runtime/records/describeproperty.h),
// never owned; null for a default-constructed object. Valid as long as that block exists.
//
// A Qt gadget and meta-type ("BorderAlgorithm").
#include "core/ulvocore_api.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "runtime/records/describeproperty.h"
#endif

#include <QMetaType>
#include <QObject>
#include <QString>

class ULVOCORE_API BorderAlgorithm {
    Q_GADGET
public:
    using CAlgorithm = CPropertyAnalogParameter::CAlgorithm;

    enum class Type : int {
        Nothing = 0,
        Delay = 1,
        Step = 2,
        Hysteresis = 3,
        UnknownType = -1,
    };
    Q_ENUM(Type)

    BorderAlgorithm() = default;
    BorderAlgorithm(CAlgorithm& algorithm) : algorithm_(&algorithm) {}
    BorderAlgorithm(const BorderAlgorithm&) = default;
    BorderAlgorithm& operator=(const BorderAlgorithm&) = default;
    BorderAlgorithm& operator=(CAlgorithm& algorithm)
    {
        algorithm_ = &algorithm;
        return *this;
    }
    ~BorderAlgorithm() = default;

    bool isValid() const { return algorithm_ != nullptr; }

    // The stored type word: 0 to 3 as their types, any other value UnknownType; UnknownType on a
    // null object.
    Type type() const;
    // Stores the type word; nothing on a null object.
    void setType(const Type& type);

    bool hasAlgorithm() const;
    bool isNothing() const { return type() == Type::Nothing; }
    bool isDelay() const { return type() == Type::Delay; }
    bool isStep() const { return type() == Type::Step; }
    bool isHysteresis() const { return type() == Type::Hysteresis; }

    // The four per-border entries read as the entries of one type. The same bytes whatever the
    // stored type; meant for the matching type. On a null object: entries of zeros.
    const CPropertyAnalogParameter::CAlgorithmDelay& delay() const;
    const CPropertyAnalogParameter::CAlgorithmStep& step() const;
    const CPropertyAnalogParameter::CAlgorithmHysteresis& hysteresis() const;

    // "No algorithm", "Delay algorithm", "Step algorithm", "Hysteresis algorithm", "Unknown
    // algorithm"; the Tr forms pass the text through QObject::tr.
    static QString typeToString(const Type& type);
    static QString typeToStringTr(const Type& type);
    QString typeToString() const { return typeToString(type()); }
    QString typeToStringTr() const { return typeToStringTr(type()); }

    CAlgorithm* ptr() const { return algorithm_; }

private:
    CAlgorithm* algorithm_ = nullptr;
};

Q_DECLARE_METATYPE(BorderAlgorithm)
