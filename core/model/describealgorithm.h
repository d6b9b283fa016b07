#pragma once
// The handle of an algorithm record (kind 109): a name, a note, a file name, an option string and
// a diagnostic parameter. Its identifier is the record's identifier in the algorithm list;
// algorithms are reached through that list (there is no lookup by identifier).
#include "core/model/describe.h"
#include "core/ulvocore_api.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#endif

#include <QMetaType>
#include <QString>
#include <QStringList>

class CDescribe;
class CDescribeOfAlgorithm;

class ULVOCORE_API DescribeAlgorithm : public Describe {
    Q_GADGET
    Q_PROPERTY(GID_Algorithm gid READ gid)
    Q_PROPERTY(GID_Par gidDiagParameter READ gidDiagParameter)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString note READ note)
    Q_PROPERTY(QString fileName READ fileName)
    Q_PROPERTY(QString options READ options)
public:
    DescribeAlgorithm() = default;
    DescribeAlgorithm(const DescribeAlgorithm&) = default;
    DescribeAlgorithm(const Describe& describe) : Describe(describe) {}
    DescribeAlgorithm(CDescribe* describe) : Describe(describe) {}
    DescribeAlgorithm(CDescribeOfAlgorithm* describe);
    ~DescribeAlgorithm() = default;
    DescribeAlgorithm& operator=(const DescribeAlgorithm&) = default;
    DescribeAlgorithm& operator=(const Describe& describe)
    {
        Describe::operator=(describe);
        return *this;
    }
    DescribeAlgorithm& operator=(CDescribe* describe)
    {
        Describe::operator=(describe);
        return *this;
    }
    DescribeAlgorithm& operator=(CDescribeOfAlgorithm* describe);

    CDescribeOfAlgorithm* ptr() const;

    static TypeDescribe typeDescribe() { return TypeDescribe::Algorithm; }

    // ---- fields (null handle: empty identifiers and "Describe algorithm is null")
    // The record's identifier in the algorithm list.
    GID_Algorithm gid() const;
    GID_Par gidDiagParameter() const;
    void setGidDiagParameter(const GID_Par& parameter);
    QString name() const;
    void setName(const QString& name);
    QString note() const;
    void setNote(const QString& note);
    QString fileName() const;
    void setFileName(const QString& fileName);
    QString options() const;
    void setOptions(const QString& options);

    const char* rawName() const;
    const char* rawNote() const;
    const char* rawFileName() const;
    const char* rawOptions() const;

    static int lenName() { return 128; }
    static int lenNote() { return 256; }
    static int lenFileName() { return 256; }
    static int lenOptions() { return 256; }

    static QStringList fields();
};

Q_DECLARE_METATYPE(DescribeAlgorithm)
