#pragma once
// ValueSourceParameter: a value source bound to one parameter (GID_Par). It keeps the
// parameter's record (looked up by identifier and preferred type when the data server gives
// none), writes numbers by the parameter's type and asks history of its parameter.
#include "core/plugin/values/abstractvaluesource.h"

#ifndef Q_MOC_RUN
#include "core/model/describeparameter.h"
#include "core/types/gid.h"
#endif

class ULVOCORE_API ValueSourceParameter : public AbstractValueSource {
    Q_OBJECT
public:
    explicit ValueSourceParameter(QObject* parent = nullptr);
    ~ValueSourceParameter() override;

    using AbstractValueSource::open;
    // False for an empty identifier, or for the current one on an open source.
    bool open(const GID_Par& gid, const QFlags<Post>& posts);
    bool open(const QFlags<Post>& posts) override;

    // An open source is reopened on the new identifier with its current posts.
    void setGID(const GID_Par& gid);
    const GID_Par& gid() const { return m_gidPar; }
    const DescribeParameter& describe() const { return describe_; }
    const DescribeParameter::Type& preferType() const { return preferType_; }
    void setPreferType(const DescribeParameter::Type& type);

    // False while the record is a null describe (none, or a placeholder).
    bool fireEvent(const CValueEvent& event);
    bool fireEvent(const VectorEventPtr& vector);
    bool fireEvent(const ValueEvent& event);
    // Numbers by the parameter's type: analog as a float, discrete as an unsigned number (a
    // float rounded as qRound). False when closed, without a record, or for another type.
    bool fireEvent(const UINT& value);
    bool fireEvent(const float& value);
    bool fireBlink(bool on);
    void lockStream(bool on);

    bool requestHistory(const TimeUlvoRange& range, const UINT& idRequest) override;

protected:
    bool createChannel() override;
    void connectionChanged(bool connected) override;

private:
    void onConnect();
    void onDisconnect();
    bool fireNumber(std::uint32_t analogBits, std::uint32_t discrete);

    DescribeParameter::Type preferType_ = DescribeParameter::Type::UnknownType;
    GID_Par m_gidPar;
    DescribeParameter describe_;
};
