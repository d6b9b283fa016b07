#include "web/controllers/writeroad.h"

#include "core/types/gid.h"
#include "runtime/environment/projectenv.h"

namespace webwrite {

namespace {

Refusal refuse(int status, const QString& why) { return Refusal{status, why.toUtf8()}; }

} // namespace

Refusal prepare(const ValueSourceParameter& source, const QString& text, const TimeUlvo& time,
                const StateObject& state, ValueEvent& event)
{
    const DescribeParameter& describe = source.describe();
    event = ValueEvent(QVariant(), time, state);
    bool ok = true;
    switch (describe.type()) {
    case DescribeParameter::Type::Outflow:
        event.setData(GID_Par(text));
        break;
    case DescribeParameter::Type::Analog: {
        const float value = text.trimmed().toFloat(&ok);
        if (!ok)
            return refuse(400, QStringLiteral("\"%1\" is not a number").arg(text));
        event.setData(double(value));
        break;
    }
    case DescribeParameter::Type::Discrete: {
        const uint value = text.trimmed().toUInt(&ok);
        if (!ok)
            return refuse(400, QStringLiteral("\"%1\" is not a whole number of 0 or more").arg(text));
        event.setData(value);
        break;
    }
    case DescribeParameter::Type::String:
        event.setData(text);
        break;
    default:
        return refuse(403, QStringLiteral("the parameter %1 has no type that takes a written value")
                               .arg(describe.gid().toString()));
    }
    return Refusal{};
}

bool foreign(const GID_Par& gid)
{
    const std::uint16_t station = gid.idRegistrator();
    return !gid.isEmpty() && station != 0 && station != project::GetIdStation();
}

bool ownerAnswers(const ValueSourceParameter& source)
{
    if (!foreign(source.gid()))
        return true;
    return source.isOpened() && source.getLastEvent().m_State.Code() != 0;
}

Refusal unlinked(const ValueSourceParameter& source)
{
    return refuse(503, QStringLiteral("station %1 does not answer for the parameter %2 over the station link: "
                                      "the value was not written")
                           .arg(source.gid().idRegistrator())
                           .arg(source.gid().toString()));
}

} // namespace webwrite
