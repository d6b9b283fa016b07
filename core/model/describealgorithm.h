#pragma once
// The handle of an algorithm record (kind 109): a name, a note, a file name, an option string and
// a diagnostic parameter. Its identifier is the record's identifier in the algorithm list;
// algorithms are reached through that list (there is no lookup by identifier).
#include "core/model/describet.h"

class CDescribeOfAlgorithm;

class ULVOCORE_API DescribeAlgorithm
    : public DescribeT<DescribeAlgorithm, CDescribeOfAlgorithm, Describe::TypeDescribe::Algorithm,
                       model::NameField | model::OptionsField | model::DiagParameterField> {
    Q_GADGET
    Q_PROPERTY(GID_Algorithm gid READ gid)
    Q_PROPERTY(GID_Par gidDiagParameter READ gidDiagParameter)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString note READ note)
    Q_PROPERTY(QString fileName READ fileName)
    Q_PROPERTY(QString options READ options)
public:
    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeAlgorithm() = default;

    // ---- fields (null handle: empty identifiers and "Describe algorithm is null")
    // The record's identifier in the algorithm list.
    GID_Algorithm gid() const;
    QString note() const;
    void setNote(const QString& note);
    QString fileName() const;
    void setFileName(const QString& fileName);

    const char* rawNote() const;
    const char* rawFileName() const;

    static int lenName() { return 128; }
    static int lenNote() { return 256; }
    static int lenFileName() { return 256; }
    static int lenOptions() { return 256; }
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeAlgorithm, CDescribeOfAlgorithm, Describe::TypeDescribe::Algorithm,
                                model::NameField | model::OptionsField | model::DiagParameterField>;
#endif

Q_DECLARE_METATYPE(DescribeAlgorithm)
