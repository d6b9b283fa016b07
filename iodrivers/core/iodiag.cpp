/*
 * Opens a diagnostic source, brings its parameter's record in line with a driver's status table
 * and fires status events. publish() prefers the open source and turns to the owner's own
 * parameter only without one. No state is held here: callers pass in the source, the record and
 * the times.
 */
#include "iodrivers/core/iodiag_p.h"

#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/valueevent.h"
#include "dataserver/store/ulvoparameter.h"
#include "platform/win/time.h"
#include "runtime/events/valueevent.h"

#include <QtDebug>

namespace iodiag {

bool open(ValueSourceParameter& diag, const GID_Par& gid)
{
    // Closed first, so that the result speaks for this identifier and not for one opened earlier.
    if (diag.isOpened())
        diag.close();
    if (gid.isEmpty() || !diag.open(gid, AbstractValueSource::OnlyForFireEvent))
        qWarning() << "Can't open diag.parameter" << __FILE__ << __LINE__;
    return diag.isOpened();
}

void applyTable(DescribeParameter record, const std::function<void(PropertyDiscreteParameter&)>& fill)
{
    if (record.isNull())
        return;
    bool changed = false;
    if (!record.isDiscrete() && !record.isString()) {
        DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Discrete, record);
        changed = true;
    }
    // A string parameter keeps its type and gets no table.
    if (record.isString()) {
        if (changed)
            record.update();
        return;
    }
    PropertyDiscreteParameterDummy table;
    fill(table);
    // Compared first, so a table that already matches causes no write of the record.
    if (table != record.propertyDiscrete()) {
        record.setPropertyDiscrete(table);
        changed = true;
    }
    if (changed)
        record.update();
}

bool republishDue(const TimeUlvo& published)
{
    // Milliseconds times 10000 are 100 ns ticks: unscaled, 10000 ms make 100,000,000 ticks, or 10
    // s.
    return TimeUlvo::systemTime().value() - published.value() >= static_cast<qint64>(win::scaled(10000)) * 10000;
}

void publish(ValueSourceParameter& diag, IUlvoParameter* own, const TimeUlvo& time, int code, const StateObject& state,
             const QString* text)
{
    CValueEvent event(time.value(), static_cast<std::uint32_t>(code), state.code(), 0);
    if (diag.isOpened()) {
        if (text && diag.describe().isString()) {
            diag.fireEvent(ValueEvent(QVariant(*text), time, state));
            return;
        }
        event.m_State.SetCode(CStateObject::StateNormal);
        diag.fireEvent(event);
        return;
    }
    if (own)
        own->Fire(&event);
}

} // namespace iodiag
