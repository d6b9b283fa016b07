#pragma once
// The handle of a complex record (kind 116): a controller, crate or other device that one I/O
// driver reaches. Complexes, their modules (describemodule.h) and the modules' inputs
// (describeinput.h) form the hardware tree; they are identified by the input-address form
// (GID_Input: complex, module, input numbers), a complex by its complex number with module 255 and
// input 65535. A complex names the list of its modules, the I/O driver device that serves it and a
// diagnostic parameter on which the driver publishes its status.
#include "core/model/describet.h"

class CDescribeOfComplex;

class ULVOCORE_API DescribeComplex
    : public DescribeT<DescribeComplex, CDescribeOfComplex, Describe::TypeDescribe::Complex,
                       model::NameField | model::OptionsField | model::DiagParameterField> {
    Q_GADGET
    Q_PROPERTY(GID_Complex gid READ gid)
    Q_PROPERTY(GID_List gidListModule READ gidListModule)
    Q_PROPERTY(GID_Device gidDevice READ gidDevice)
    Q_PROPERTY(GID_Par gidDiagParameter READ gidDiagParameter)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString options READ options)
public:
    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeComplex() = default;
    // The complex with that identifier (find).
    explicit DescribeComplex(const GID_Complex& gid);

    // The complex record with that identifier; a null handle when there is none or the record of
    // that address is of another kind.
    static DescribeComplex find(const GID_Complex& gid);

    // ---- fields (null handle: empty identifiers and "Describe complex is null")
    // The record's complex number with module 255 and input 65535, whatever else the record's
    // word holds.
    GID_Complex gid() const;
    // Writes the whole identifier word.
    void setGid(const GID_Complex& gid);
    GID_List gidListModule() const;
    void setGidListModule(const GID_List& list);
    GID_Device gidDevice() const;
    void setGidDevice(const GID_Device& device);

    static int lenName() { return 80; }
    static int lenOptions() { return 1024; }

    // Why a complex that is enabled for work and not working does not work: its configuration
    // errors, or its I/O driver device that does not work. "Reason unknown" otherwise, on a null
    // handle and for a complex that is not asked about.
    QString reasonNotWorking() const;
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeComplex, CDescribeOfComplex, Describe::TypeDescribe::Complex,
                                model::NameField | model::OptionsField | model::DiagParameterField>;
#endif

Q_DECLARE_METATYPE(DescribeComplex)
