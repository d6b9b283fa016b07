/*
 * Turns the value, state and blink events of one parameter or input into a single dataChanged
 * signal. openParameter() and openInput() both go through rebind(), which stores the kind and
 * handle that createChannel() reads, so both must be set before open(). Each incoming event is
 * rebuilt with the record's description and sent on with the stored userData.
 */
#include "explorer/controls/diagnosticsource_p.h"

#include "core/model/describecomplex.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "runtime/aids/parameter.h"
#include "runtime/events/valueevent.h"

namespace controls {

DiagnosticSource::DiagnosticSource(QObject* parent) : AbstractValueSource(parent)
{
    connect(this, &AbstractValueSource::dataValueChanged, this, &DiagnosticSource::legacyEvent);
    connect(this, &AbstractValueSource::dataStateChanged, this, &DiagnosticSource::legacyEvent);
    connect(this, &AbstractValueSource::dataStateBlinkChanged, this, &DiagnosticSource::legacyEvent);
}

DiagnosticSource::~DiagnosticSource()
{
    if (isOpened())
        close();
}

bool DiagnosticSource::rebind(bool parameter, std::uint32_t word, unsigned userData, const QFlags<Post>& posts)
{
    // The kind is compared as well as the word, since the word alone does not tell a parameter
    // from an input. On a match the earlier userData and posts stay in force. A source that is not
    // open never matches, so a failed open can be tried again.
    if (isOpened() && parameter == m_parameter && word == m_word)
        return false;
    if (isOpened())
        close();
    m_parameter = parameter;
    m_word = word;
    m_userData = userData;
    return open(posts);
}

bool DiagnosticSource::openParameter(const GID_Par& gid, unsigned userData, const QFlags<Post>& posts)
{
    if (gid.isEmpty())
        return false;
    return rebind(true, gid.toUINT(), userData, posts);
}

bool DiagnosticSource::openInput(const GID_Input& gid, unsigned userData, const QFlags<Post>& posts)
{
    if (gid.isEmpty())
        return false;
    return rebind(false, gid.toUINT(), userData, posts);
}

bool DiagnosticSource::createChannel()
{
    if (m_parameter)
        return getChannel()->Create(GID_Par(m_word).toCGID_Par(), nullptr) != 0;
    return getChannel()->Create(GID_Input(m_word).toCGID_Input(), nullptr) != 0;
}

void DiagnosticSource::legacyEvent(const CValueEvent& event)
{
    // The record's type selects the ValueEvent constructor; for any other type nothing is emitted.
    const Describe record = describe();
    ValueEvent value;
    if (record.isDescribeParameter())
        value = ValueEvent(event, DescribeParameter(record));
    else if (record.isDescribeInput())
        value = ValueEvent(event, DescribeInput(record));
    else if (record.isDescribeModule())
        value = ValueEvent(event, DescribeModule(record));
    else if (record.isDescribeComplex())
        value = ValueEvent(event, DescribeComplex(record));
    else
        return;
    emit dataChanged(value, m_userData);
}

} // namespace controls
