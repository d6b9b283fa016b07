#include "web/controllers/writeroad.h"

#include "core/types/gid.h"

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

} // namespace webwrite
