#pragma once
// Where a parameter takes its value from: another parameter, a hardware address or an algorithm,
// or nothing. The source holds the identifier as a QVariant of that identifier's meta-type.
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "core/ulvocore_api.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>

class ULVOCORE_API GID_Source {
public:
    GID_Source() = default;
    GID_Source(const GID_Par& parameter) : source_(parameter.toVariant()) {}
    GID_Source(const GID_Input& input) : source_(input.toVariant()) {}
    GID_Source(const GID_Algorithm& algorithm) : source_(algorithm.toVariant()) {}
    GID_Source(const GID_Source&) = default;
    GID_Source& operator=(const GID_Source&) = default;
    GID_Source& operator=(const GID_Par& parameter);
    GID_Source& operator=(const GID_Input& input);
    GID_Source& operator=(const GID_Algorithm& algorithm);
    ~GID_Source() = default;

    // Back to null (no source).
    void clear() { source_ = QVariant(); }

    bool isParameter() const;
    bool isInput() const;
    bool isAlgorithm() const;
    // The held identifier, or the empty one when the source holds another kind or nothing.
    GID_Par gidParameter() const;
    GID_Input gidInput() const;
    GID_Algorithm gidAlgorithm() const;

    // Null, or the held identifier is empty.
    bool isEmpty() const;
    // 0 for a null source, the held identifier's word, all ones for other content.
    std::uint32_t toUINT() const;
    // 0 for a null source, the held identifier's ordered word, all ones for other content.
    std::uint32_t toNormUINT() const;
    // "null", "source: parameter 3.12", "source: input Вход 2.4.17", "source: algorithm 7".
    QString toString() const;
    QVariant toVariant() const;

    // Equal when both are null, or both hold the same kind with the same word.
    bool operator==(const GID_Source& other) const;
    bool operator!=(const GID_Source& other) const { return !(*this == other); }

private:
    QVariant source_;
};

Q_DECLARE_METATYPE(GID_Source)
