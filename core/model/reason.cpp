// Why an object that is enabled for work does not work: the kind's own handle answers.
#include "core/model/describe.h"
#include "core/model/otherkinds_p.h"

#include <QObject>

QString Describe::reasonNotWorking() const
{
    ULVO_CHECK_DESCRIBE(describe_, "Describe is null", "Describe::reasonNotWorking");
    if (!describe_)
        return QStringLiteral("Describe is null");
    switch (typeDescribe()) {
    case TypeDescribe::Input:
    case TypeDescribe::Module:
    case TypeDescribe::Complex:
        return model::detail::reasonNotWorkingOfHardware(*this);
    case TypeDescribe::Device:
        return model::detail::reasonNotWorkingOfDevice(*this);
    default:
        return QObject::tr("Reason unknown");
    }
}
