/*
 * Holds the display state of one graph component: caption, units, icons, the value at the current
 * time, the values at two time markers and their difference. Component signals lead to refresh,
 * which formats the stored event again, while marker moves and the end of a download look the
 * value up anew. The update methods change texts without a signal; the slots that call them emit
 * changed or valueChanged afterwards. If the component goes away, the last texts stay.
 */
#include "trendscope/ui/valueitem.h"

#include "core/plugin/values/historyengine.h"
#include "core/types/stringconvert.h"
#include "runtime/records/describe.h"
#include "trendscope/model/component.h"
#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/uiresources.h"
#include "widgets/statusicons.h"

#include <array>
#include <sstream>

namespace trendscope {

namespace {

// The low five bits of an event's state are its code; a state of 0xE3 gives 3.
constexpr std::uint8_t kCodeMask = 0x1F;

std::uint8_t codeOf(const CValueEvent& event) { return static_cast<std::uint8_t>(event.m_State) & kCodeMask; }

// Indexed by the analog flag: the icon of a shown graph and that of a hidden one.
const std::array<QIcon, 2>& kindIcons(bool hidden)
{
    // Must run before the icons are built, since the statics load their pictures only once, at the
    // first call.
    initUiResources();
    static const std::array<QIcon, 2> shown{QIcon(QStringLiteral(":/Resources/parameter_logic.png")),
                                            QIcon(QStringLiteral(":/Resources/parameter_analog.png"))};
    static const std::array<QIcon, 2> faded{QIcon(QStringLiteral(":/Resources/parameter_logic_transparent.png")),
                                            QIcon(QStringLiteral(":/Resources/parameter_analog_transparent.png"))};
    return hidden ? faded : shown;
}

} // namespace

ValueItem::ValueItem(Component* component, QObject* parent)
    : QObject(parent), m_component(component), m_currentEvent(0, 0, 0), m_t1Event(0, 0, 0), m_t2Event(0, 0, 0)
{
    if (m_component) {
        connect(m_component, &Component::parameterDescribeChanged, this, &ValueItem::refresh);
        connect(m_component, &Component::visibleChanged, this, &ValueItem::refresh);
        connect(m_component, &Component::highlightChanged, this, &ValueItem::refresh);
        connect(m_component, &Component::colorChanged, this, &ValueItem::refresh);
        connect(m_component, &Component::attributeNameChanged, this, &ValueItem::refresh);
        connect(m_component, &Component::nameCustomChanged, this, &ValueItem::refresh);
        connect(m_component, &Component::historyDownloadChanged, this, &ValueItem::downloadChanged);
        // Group and history are optional; without them the item gets no marker or download
        // signals.
        if (Group* group = m_component->group()) {
            m_group = group;
            connect(group, &Group::markerTimeChanged, this, &ValueItem::markerTimeChanged);
        }
        if (HistoryEngine* history = m_component->history()) {
            m_history = history;
            connect(history, &HistoryEngine::downloadStart, this, &ValueItem::downloadStart);
            connect(history, &HistoryEngine::downloadEnd, this, &ValueItem::downloadEnd);
        }
    }
    // Fills caption, units and value text at once; the value is still the initial zero event until
    // a time is looked up.
    refresh();
}

ValueItem::~ValueItem()
{
    // Group and history are kept as members of their own, so releasing them does not go through
    // the component.
    if (m_group)
        m_group->disconnect(this);
    if (m_history)
        m_history->disconnect(this);
    if (m_component)
        m_component->disconnect(this);
}

Component* ValueItem::component() const { return m_component.data(); }

bool ValueItem::isVisible() const { return m_component && m_component->isVisible(); }
bool ValueItem::isHighlighted() const { return m_component && m_component->isHighlighted(); }
bool ValueItem::isAnalog() const { return m_component && m_component->describe().isAnalog(); }

QColor ValueItem::color() const
{
    if (isVisible())
        return m_component->color();
    // A hidden graph is grey whatever its own colour, matching its faded icon.
    return QColor(128, 128, 128, 255);
}

QIcon ValueItem::parameterIcon() const { return kindIcons(!isVisible())[isAnalog() ? 1 : 0]; }
QIcon ValueItem::stateIcon() const { return getIconStatus(codeOf(m_currentEvent), true); }
QIcon ValueItem::t1StateIcon() const { return getIconStatus(codeOf(m_t1Event), true); }
QIcon ValueItem::t2StateIcon() const { return getIconStatus(codeOf(m_t2Event), true); }

void ValueItem::refresh()
{
    if (m_component) {
        m_caption = m_component->captionText();
        // Formats the stored event again without a new lookup, which is enough when the name or
        // format has changed.
        updateValueText();
        m_units = m_component->describe().units();
    }
    emit changed();
}

void ValueItem::updateCurrentValue(const TimeUlvo& time)
{
    if (!m_component)
        return;
    m_currentEvent = m_component->valueAt(CTimeUlvo(time.value()));
    updateValueText();
}

// Needs a live component; the callers check for it. Returns false and leaves the text alone if the
// parameter is neither analog nor discrete.
bool ValueItem::eventText(const CValueEvent& event, QString& text) const
{
    const DescribeParameter& d = m_component->describe();
    if (d.isAnalog()) {
        text = m_component->valueText(event, QStringLiteral("%Value"));
        return true;
    }
    if (d.isDiscrete()) {
        text = m_component->valueText(event, QStringLiteral("%Value"));
        // With a non-zero code the raw number follows the state's name: a value of 1 named On
        // reads "On (1)".
        if (codeOf(event) != 0)
            text = QStringLiteral("%1 (%2)").arg(text).arg(event.m_Value);
        return true;
    }
    return false;
}

void ValueItem::updateValueText()
{
    if (!m_component || !eventText(m_currentEvent, m_valueText))
        m_valueText = QStringLiteral("?");
}

// Marker 0 or 1 renews that side only, -1 renews both. The difference depends on both sides, so it
// is always computed again.
void ValueItem::updateMarkerValues(int marker)
{
    if (!m_component)
        return;
    Group* group = m_component->group();
    if (group && (marker == 0 || marker == -1)) {
        m_t1Event = m_component->valueAt(CTimeUlvo(group->markerTime(0).value()));
        eventText(m_t1Event, m_t1Text);
    }
    if (group && (marker == 1 || marker == -1)) {
        m_t2Event = m_component->valueAt(CTimeUlvo(group->markerTime(1).value()));
        eventText(m_t2Event, m_t2Text);
    }
    updateDifference();
}

void ValueItem::updateDifference()
{
    if (!m_component)
        return;
    // A code of 0 on either side leaves the difference empty, unlike the question mark for a
    // parameter of another kind.
    if (codeOf(m_t1Event) == 0 || codeOf(m_t2Event) == 0) {
        m_differenceText.clear();
        return;
    }
    const DescribeParameter& d = m_component->describe();
    // The record itself is needed for its formatter, so an analog parameter without one ends up at
    // the question mark.
    if (d.isAnalog() && d.ptr()) {
        const float difference = m_t2Event.GetFloat() - m_t1Event.GetFloat();
        // The parameter's own formatter (fixed, its decimals, at most 6), cut to the 64 characters
        // the table's cells were given.
        std::ostringstream out;
        d.ptr()->propertyAnalog.ValueTo(difference, out);
        // 63 characters, which with a terminating zero make the 64.
        const std::string text = out.str().substr(0, 63);
        m_differenceText = TextCodecWindows1251::instance()->toUnicode(text.data(), static_cast<int>(text.size()));
    } else if (d.isDiscrete()) {
        // Signed, so that a fall shows as negative: from 5 to 3 gives -2.
        const std::int32_t difference = static_cast<std::int32_t>(m_t2Event.m_Value - m_t1Event.m_Value);
        m_differenceText = QStringLiteral("%1").arg(difference);
    } else {
        m_differenceText = QStringLiteral("?");
    }
}

void ValueItem::downloadStart()
{
    m_downloading = true;
    m_downloadProgress = 0.0;
    emit changed();
}

void ValueItem::downloadChanged(double progress)
{
    m_downloadProgress = progress;
    emit changed();
}

void ValueItem::downloadEnd()
{
    m_downloading = false;
    m_downloadProgress = 0.0;
    // The loaded history may hold another value for the current time, so it is looked up again
    // before listeners are told.
    if (m_component && m_component->model())
        updateCurrentValue(m_component->model()->currentTime());
    emit changed();
}

void ValueItem::markerTimeChanged()
{
    Model* model = m_component ? m_component->model() : nullptr;
    // In follow mode marker moves are ignored here, and the value is left to other callers of
    // updateCurrentValue.
    if (!model || model->mode() == Model::kFollowMode)
        return;
    // The value is taken at the model's current time, not at the time of the marker that moved.
    updateCurrentValue(model->currentTime());
    emit valueChanged();
}

} // namespace trendscope
