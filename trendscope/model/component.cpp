/*
 * Feeds a graph with its parameter's data, produces its texts and coordinates, and loads and saves
 * its state. Events, vectors and history answers arrive as signals from the value source and go
 * into the history engine; the group is asked to repaint only when the engine took them and they
 * touch the displayed range of a visible graph. The engine is created by attachToGroup and deleted
 * by detachFromGroup or the destructor, so code using it tests for null first. paint sets the time
 * that xOfEvent clamps to, then calls the kind's draw. restore reads the stream form, Serialize
 * the older archive.
 */
#include "trendscope/model/component.h"

#include "core/model/describefolder.h"
#include "core/plugin/values/historyengine.h"
#include "modelspace/phspace.h"
#include "widgets/card/parameterinfo.h"
#include "core/types/stringconvert.h"
#include "modelspace/phpersistence.h"
#include "platform/mfc/cstring.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/shell.h"
#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>

namespace trendscope {

namespace {

bool openWithDesktop(const QString& path) { return win::shellOpen(path.toStdString()); }
// One pointer for the whole process: replacing it changes the opener for every graph.
bool (*g_logOpener)(const QString&) = &openWithDesktop;

constexpr std::array<QRgb, 13> kDefaultColors = {
    qRgb(0, 0, 255),   qRgb(255, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0), qRgb(128, 0, 128),
    qRgb(0, 128, 128), qRgb(128, 128, 128), qRgb(0, 0, 192), qRgb(0, 204, 0),   qRgb(204, 0, 0),
    qRgb(0, 204, 204), qRgb(204, 0, 204), qRgb(204, 204, 0),
};

QString tr(const char* text) { return QCoreApplication::translate("trendscope::Component", text); }

} // namespace

QColor defaultGraphColor(int n)
{
    // The second modulo brings negative numbers into 0..12, since C++ keeps the sign of the
    // dividend: -1 gives -1, then 12, the last colour; 14 gives 1.
    const int i = ((n % 13) + 13) % 13;
    return QColor(kDefaultColors[static_cast<std::size_t>(i)]);
}

Component::Component(const GID_Par& gid) : m_source(this)
{
    m_source.setGID(gid);
    // All three description signals end in the one signal of the graph, so a listener for caption
    // or unit changes needs a single connection.
    connect(&m_source, &AbstractValueSource::describeChanged, this, &Component::parameterDescribeChanged);
    connect(&m_source, &AbstractValueSource::describeConnected, this, &Component::parameterDescribeChanged);
    connect(&m_source, &AbstractValueSource::describeDisconnected, this, &Component::parameterDescribeChanged);
    connect(&m_source, &AbstractValueSource::dataValueChanged, this, &Component::onValue);
    connect(&m_source, &AbstractValueSource::dataVectorChanged, this, &Component::onVector);
    connect(&m_source, &AbstractValueSource::historyRequestReply, this, &Component::onHistoryReply);
    // Answers carry the number of their read: those of a read the engine gave up (a jump or a
    // refresh cleared its range while it ran) are dropped, and its end does not end the read
    // that replaced it.
    connect(&m_source, &AbstractValueSource::historyRequestEnd, this, [this](UINT idRequest) {
        // The end of a request can be reported while the graph is detached and has no engine.
        if (m_history)
            m_history->endHistoryRequest(idRequest);
    });
}

// Only the source and the engine are let go here. The model's hover, current and selection marks
// are cleared by detachFromGroup, which therefore has to run before an attached graph is
// destroyed.
Component::~Component()
{
    // The source's close reports a disconnection: nobody here may hear it any more.
    m_source.disconnect(this);
    m_source.close();
    // The engine was built over the address of m_source, so it goes here, before the members are
    // destroyed.
    delete m_history;
}

// Binds the graph to the group and its model, opens the source and creates the engine. An open
// source and an existing engine are kept, so a repeated call does not drop the history held.
void Component::attachToGroup(Group* group)
{
    m_group = group;
    m_model = group ? group->model() : nullptr;
    // Live values and vectors both: the engine keeps what arrives and the view repaints it.
    if (!m_source.gid().isEmpty() && !m_source.isOpened())
        m_source.open(AbstractValueSource::Realtime);
    // The engine must exist before the range is set below, because setHistoryRange does nothing
    // without one.
    if (!m_history)
        m_history = new HistoryEngine(&m_source);
    if (group)
        setHistoryRange(group->historyRange());
    m_hotLabels.purgeOld();
}

// The model is told to forget the graph first, while m_model is still set; only then are the
// source, the engine and both pointers dropped. The history held is lost, and a later attach
// starts with a new engine.
void Component::detachFromGroup()
{
    m_highlight = false;
    if (m_model) {
        if (m_model->hoverComponent() == this)
            m_model->setHoverComponent(nullptr);
        if (m_model->currentComponent() == this)
            m_model->setCurrentComponent(nullptr);
        // The call is a toggle, so without this test an unselected graph would become selected on
        // its way out.
        if (m_selected)
            m_model->toggleSelection(this);
    }
    m_source.close();
    delete m_history;
    m_history = nullptr;
    m_model = nullptr;
    m_group = nullptr;
}

void Component::setHistoryRange(const TimeUlvoRange& range)
{
    // An invalid range is ignored and the engine keeps the range it had.
    if (m_history && range.isValid())
        m_history->setHistoryRange(range);
}

void Component::refreshHistory(const TimeUlvoRange& range)
{
    if (m_history && range.isValid())
        m_history->refreshAll(range);
}

void Component::clearHistoryOutside(const TimeUlvoRange& range)
{
    if (m_history)
        m_history->clearOutsideRange(range);
}

bool Component::isDownloading() const { return m_history && m_history->isDownloading(); }
double Component::downloadFraction() const { return m_history ? m_history->getDownloadFraction() : 0.0; }

// Both ends count as inside: 100..200 and a displayed 200..300 overlap, because 100 <= 300 and 200
// <= 200. A true answer also proves that m_group is set, which the callers rely on when they emit
// its signal.
bool Component::overlapsDisplayed(const TimeUlvoRange& range) const
{
    if (!m_group || !range.isValid())
        return false;
    const int offset = m_group->pixelOffset();
    // The displayed range is worked out anew from the scroll offset and the view width on each
    // call, so it follows scrolling and resizing without being stored.
    const TimeUlvoRange shown = m_group->rangeOfPixels(offset, offset + m_group->viewSize().width());
    return range.start().value() <= shown.stop().value() && shown.start().value() <= range.stop().value();
}

void Component::onValue(const CValueEvent& event)
{
    // The engine's answer decides: an event it does not take causes no repaint.
    if (!m_history || !m_history->addRealTimeEvent(event))
        return;
    // A single event is a range of zero length, which the closed comparison in overlapsDisplayed
    // still accepts.
    const TimeUlvoRange at(TimeUlvo(LONGLONG(event.m_Time)), TimeUlvo(LONGLONG(event.m_Time)));
    if (m_visible && overlapsDisplayed(at))
        emit m_group->updateRange(at);
}

namespace {
// The limits are the times of the first and last elements; those between are not looked at, so the
// vector has to be in time order. A null or empty vector gives a default range.
TimeUlvoRange rangeOfVector(const VectorEventPtr& v)
{
    if (!v || v->Count() == 0)
        return TimeUlvoRange();
    return TimeUlvoRange(TimeUlvo(LONGLONG(v->First()->m_Time)), TimeUlvo(LONGLONG(v->End()->m_Time)));
}
} // namespace

void Component::onVector(const VectorEventPtr& vector)
{
    const TimeUlvoRange range = rangeOfVector(vector);
    if (!m_history || !m_history->addRealTimeVector(vector))
        return;
    if (m_visible && overlapsDisplayed(range))
        emit m_group->updateRange(range);
}

void Component::onHistoryReply(const VectorEventPtr& vector)
{
    if (!m_history)
        return;
    const TimeUlvoRange range = rangeOfVector(vector);
    if (!m_history->addHistoryVector(vector))
        return;
    // Progress is signalled for each accepted answer, even when the graph is hidden or the data
    // lies outside the displayed range, so a progress display does not depend on repaints.
    emit historyDownloadChanged(m_history->getDownloadFraction());
    if (m_visible && overlapsDisplayed(range))
        emit m_group->updateRange(range);
}

// ---------------------------------------------------------------------------------------------
QString Component::captionText() const
{
    QString text;
    const DescribeParameter& d = describe();
    // The identifier is put before the name and does not replace it: a missing parameter in custom
    // mode reads "<GID>." followed by the custom name.
    if (d.isNull())
        text = QStringLiteral("<%1>.").arg(gid().toString());
    // The highest bit wins when several are set: mode 24 (16 and 8) shows the custom name. A mode
    // with none of the three bits adds no name.
    if (m_attributeName & 16)
        text += m_nameCustom;
    else if (m_attributeName & 8)
        text += d.ptr() ? d.name() : QString();
    else if (m_attributeName & 4)
        text += d.ptr() ? d.shortName() : QString();
    return text;
}

QString Component::captionWithDownload() const
{
    QString text = captionText();
    if (isDownloading())
        text += QStringLiteral(" (загрузка %1%)").arg(downloadFraction() * 100.0, 0, 'f', 1);
    return text;
}

// The legacy formatter works on Windows-1251 bytes, so the format is encoded before the call and
// the result decoded after it. Characters outside that code page do not survive the trip.
QString Component::valueText(const CValueEvent& event, const QString& format) const
{
    const DescribeParameter& d = describe();
    // Only the low five bits of the state count: a state of 0x20 masks to 0 and reads as no data.
    if ((static_cast<unsigned char>(event.m_State) & 0x1F) == 0 || d.isNull() || !d.ptr())
        return tr("No data");
    TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    const QByteArray pattern = codec->fromUnicode(format);
    CString out;
    event.ToString(out, pattern.constData(), d.ptr());
    return codec->toUnicode(out.GetString(), -1);
}

// A detached graph has no model and so answers false; its tool tip then leaves out the
// administrator's parts.
bool Component::isAdministrator() const
{
    phm::Model* space = m_model ? m_model->phModel() : nullptr;
    return space && space->space() && space->space()->isLevelAdministrator();
}

// The answer refers to m_toolTip, which the next call overwrites whichever form it asks for; copy
// the text to keep it.
const QString& Component::toolTip(bool rich)
{
    const DescribeParameter& d = describe();
    if (!rich) {
        m_toolTip = d.ptr() ? QStringLiteral("%1 (%2)").arg(d.name(), d.shortName()) : QStringLiteral(" ()");
        return m_toolTip;
    }
    // Administrators get the same flags with one more bit: 18 is 2 plus 16, and 96 below is 64
    // plus 32.
    const bool admin = isAdministrator();
    CParameterInfo card(gid(), d, m_source.value());
    // While history loads, the card stops here, without the folder table and the thresholds.
    if (isDownloading()) {
        m_toolTip = card.getInfo(admin ? 18 : 2)
                    + QStringLiteral("Загрузка данных(выполнено <b>%1%</b>)").arg(downloadFraction() * 100.0, 0, 'f', 1);
        return m_toolTip;
    }
    const bool known = d.ptr() != nullptr;
    const QString folder = known ? DescribeFolder::fullName(d.gidFolder(), QStringLiteral("\\")) : QString();
    // The identifier is also shown to ordinary users when the description is null, as there is
    // then no name to tell the graph by. The angle brackets are written as entities because this
    // text goes into the table unescaped.
    const QString gidLine = admin || d.isNull() ? QStringLiteral("GID&lt;%1&gt;").arg(gid().toString()) : QString();
    const bool analog = known && d.isAnalog();
    const bool discrete = known && d.isDiscrete();
    const QString icon = analog ? QStringLiteral(":/Resources/parameter_analog.png")
                                : (discrete ? QStringLiteral(":/Resources/parameter_logic.png") : QStringLiteral(":/Resources/cancel_gray.png"));
    const QString shortName = known ? d.shortName() : QString();
    // The five texts go in by one arg call, which replaces all markers in a single pass. With
    // chained calls a "%2" inside a parameter name would be taken for a marker. Folder and names
    // are escaped so that their characters cannot act as markup.
    m_toolTip = QStringLiteral("<table><tr><td><img src='%3'><b>%1</b></td><td align=right>%2</td></tr><tr><td colspan='2'>"
                               "<font size='+2'><b>%4</b></font><br><b>(%5)</b></td></tr></table>")
                    .arg(folder.toHtmlEscaped(), gidLine, icon, (known ? d.name() : QString()).toHtmlEscaped(),
                         shortName.isEmpty() ? QStringLiteral("Короткое имя не задано") : shortName.toHtmlEscaped());
    if (analog)
        m_toolTip += card.parseAnalog(d.propertyAnalog(), admin ? 96 : 64);
    else if (discrete)
        m_toolTip += card.parseDiscrete(d.propertyDiscrete(), 128);
    return m_toolTip;
}

void Component::setHistoryLogOpener(bool (*opener)(const QString&)) { g_logOpener = opener ? opener : &openWithDesktop; }

QString Component::logHistory()
{
    // A unique name in the user's own temporary folder: a fixed name in a shared folder could be
    // a link planted by someone else.
    const QString folder = QString::fromStdString(win::privateTempFolder());
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    QTemporaryFile file(folder + QStringLiteral("/LogOscilographHistory-XXXXXX.txt"));
    // The file has to outlive this object, because another program opens it after the function
    // returns.
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    {
        // The inner block ends the text stream before the file is closed, and the flush puts its
        // buffered text into the file first.
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << QStringLiteral("LogOscilographHistory для GID<%1> Name<%2>\r\n\r\n").arg(gid().toString(), describe().name());
        if (m_history)
            m_history->vectors().log(out, describe().ptr());
        out.flush();
    }
    const QString path = file.fileName();
    file.close();
    // The opener's result is not used: the path is answered whether or not a program started.
    g_logOpener(path);
    return path;
}

// ---------------------------------------------------------------------------------------------
int Component::xOfEvent(const CValueEvent& event) const
{
    if (!m_group)
        return 0;
    qint64 t = LONGLONG(event.m_Time);
    // Future times are drawn at the time of the last paint. The inner max keeps the upper bound
    // from falling below 0, since std::clamp needs ordered bounds.
    t = std::clamp<qint64>(t, 0, std::max<qint64>(0, m_now.value()));
    // A scale of 0 would divide by zero, so the smallest is 1 time unit per pixel.
    const qint64 scale = std::max<qint64>(1, m_group->scaleTime());
    // With origin 1000 and scale 10, time 1255 gives 25.5 and column 25; time 985 gives -1.5 and
    // column -1, as trunc cuts towards zero.
    const double x = static_cast<double>(t - m_group->origin().value()) / static_cast<double>(scale);
    // Far columns are held at 131072 either side of the origin, which keeps the cast to int in
    // range at any zoom.
    const double clamped = std::clamp(std::trunc(x), -131072.0, 131072.0);
    return static_cast<int>(clamped);
}

double Component::eventValue(const CValueEvent& event) const
{
    const DescribeParameter& d = describe();
    if (d.isNull())
        return 0;
    if (d.isAnalog()) {
        const float v = event.GetFloat();
        // NaN and infinities become 0, so comparisons between values stay meaningful.
        return std::isfinite(v) ? static_cast<double>(v) : 0.0;
    }
    if (d.isDiscrete())
        return static_cast<double>(std::uint32_t{event.m_Value});
    return 0;
}

int Component::eventIntValue(const CValueEvent& event) const
{
    const DescribeParameter& d = describe();
    if (d.isNull())
        return 0;
    if (d.isAnalog())
        return roundPixels(static_cast<double>(event.GetFloat()));
    if (d.isDiscrete())
        return static_cast<int>(std::uint32_t{event.m_Value});
    return 0;
}

void Component::paint(QPainter* painter, const QRect& rect)
{
    if (!m_visible)
        return;
    painter->save();
    // draw works in the graph's own coordinates; the offset is applied here alone, and rect is
    // passed on unshifted.
    painter->translate(0, m_verticalOffset);
    QPen pen(m_color, 1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    if (m_highlight || m_selected) {
        QFont font = painter->font();
        font.setBold(true);
        painter->setFont(font);
    }
    // Must come before draw: xOfEvent clamps to this time, and one value for the whole pass keeps
    // all events of a paint consistent.
    m_now = TimeUlvo::systemTime();
    draw(painter, rect, 3);
    painter->restore();
}

void Component::setVisible(bool visible)
{
    // Like the other setters, this one signals real changes only, so setting the present value
    // causes no notification.
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged(visible);
}

void Component::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
}

void Component::setNameCustom(const QString& name)
{
    if (m_nameCustom == name)
        return;
    m_nameCustom = name;
    emit nameCustomChanged();
    // The caption uses the custom name only when bit 16 is set; in other modes the new name is
    // stored without announcing a new caption.
    if (m_attributeName & 16)
        emit parameterDescribeChanged();
}

void Component::setAttributeName(uint mode)
{
    if (m_attributeName == mode)
        return;
    m_attributeName = mode;
    emit attributeNameChanged();
    emit parameterDescribeChanged();
}

void Component::setShowVertex(bool on)
{
    if (m_showVertex == on)
        return;
    m_showVertex = on;
    emit showVertexChanged(on);
}

void Component::setHighlight(bool on)
{
    // A hidden graph cannot be highlighted: a request to turn the mark on ends as off, and clears
    // a mark still set.
    const bool flag = on && m_visible;
    if (flag == m_highlight)
        return;
    m_highlight = flag;
    emit highlightChanged(flag);
    if (m_model)
        emit m_model->highlightComponetChanged(this);
}

// ---------------------------------------------------------------------------------------------
void Component::store(QDataStream& out) const
{
    // The order and widths here are the format and must match restore. The event is written as its
    // memory image, so a change to the layout of CValueEvent changes the saved form.
    const std::uint32_t word = gid().toUINT();
    phm::persist::writeRaw(out, &word, sizeof word);
    phm::persist::writeRaw(out, &m_source.value(), sizeof(CValueEvent));
    out << m_visible << m_color << qint32(m_verticalOffset) << quint32(m_attributeName) << m_nameCustom << m_showVertex;
    m_hotLabels.store(out);
}

// The identifier, last event and custom name are set as they are read; the rest of the look waits
// in locals until all of it has arrived. Members are written directly, so no change signals go
// out, unlike in Serialize.
void Component::restore(QDataStream& in, quint16)
{
    std::uint32_t word = 0;
    CValueEvent event;
    if (!phm::persist::readRaw(in, &word, sizeof word) || !phm::persist::readRaw(in, &event, sizeof event)) {
        phm::persist::fail(in, "trendscope::Component::restore", QStringLiteral("truncated graph"));
        return;
    }
    m_source.setGID(GID_Par(word));
    m_source.rValue() = event;
    bool visible = true, showVertex = false;
    QColor color;
    qint32 offset = 0;
    quint32 mode = 0;
    in >> visible >> color >> offset >> mode;
    if (in.status() != QDataStream::Ok || !phm::persist::readString(in, m_nameCustom))
        return;
    in >> showVertex;
    if (in.status() != QDataStream::Ok)
        return;
    m_visible = visible;
    m_color = color;
    m_verticalOffset = offset;
    m_attributeName = mode;
    m_showVertex = showVertex;
    // The labels come last in the stream and are read only after the look was read in full.
    m_hotLabels.restore(in, this);
}

namespace {

// The style record of the older archive, before it is applied.
struct LegacyStyle {
    bool visible = true;
    QColor color = Qt::white;
    std::int32_t integer = 0;
    // The default is the full-name bit, the same mode a new graph starts with.
    std::uint32_t flags = 8;
    double real = 1.0;
    QString text;
};

// Red is in the lowest byte, the reverse of QRgb: 0x00FF8000 gives red 0, green 128, blue 255.
QColor fromColorRef(std::uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

// Form A (with a skipped word), B (with a real) or C (B and a text).
bool readLegacyStyle(CArchPersist& ar, char form, LegacyStyle& style)
{
    std::uint8_t visible = 1;
    std::uint32_t color = 0, skipped = 0, flags = 0;
    std::int32_t integer = 0;
    if (!ar.ReadValue(visible) || !ar.ReadValue(color) || !ar.ReadValue(integer))
        return false;
    if (form == 'A') {
        // The skipped word has to be read all the same, or the flags would be taken from the wrong
        // place.
        if (!ar.ReadValue(skipped) || !ar.ReadValue(flags))
            return false;
    } else {
        double real = 0;
        if (!ar.ReadValue(flags) || !ar.ReadValue(real))
            return false;
        style.real = real;
        if (form == 'C') {
            CString text;
            if (!ar.ReadString(text))
                return false;
            style.text = TextCodecWindows1251::instance()->toUnicode(text.GetString(), -1);
        }
    }
    style.visible = visible != 0;
    style.color = fromColorRef(color);
    style.integer = integer;
    style.flags = flags;
    // Flags naming no caption mode get the full name, so a caption is not left empty for want of a
    // mode.
    if ((style.flags & (4 | 8 | 16)) == 0)
        style.flags |= 8;
    return true;
}

// The size of one label record in the archive. It serves both to bound the count and to read each
// record.
constexpr int kLegacyHotLabelBytes = 31;

} // namespace

// The schema decides the layout: 1 and 2 have 16 extra bytes and style form A, 3 and 4 form B, 5
// form C. Labels follow from schema 2 on, and schema 4 ends with one more byte. The look is
// applied at the very end, so an archive that breaks off leaves it as it was.
void Component::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading())
        return;
    const WORD schema = ar.GetSchema();
    std::uint32_t word = 0;
    CValueEvent event;
    if (!ar.ReadValue(word) || !ar.Read(&event, sizeof event))
        return;
    m_source.setGID(GID_Par(word));
    m_source.rValue() = event;
    if (schema <= 2) {
        char skipped[16];
        if (!ar.Read(skipped, sizeof skipped))
            return;
    }
    LegacyStyle style;
    if (!readLegacyStyle(ar, schema <= 2 ? 'A' : (schema <= 4 ? 'B' : 'C'), style))
        return;
    if (schema >= 2) {
        std::uint32_t count = 0;
        if (!ar.ReadValue(count))
            return;
        // Bounds the loop against a damaged count: with 310 bytes left at most 10 labels are
        // accepted and 11 fails the archive. Dividing avoids the overflow that multiplying the
        // count could bring. Without a file the limit is 0.
        const std::uint64_t left = ar.GetFile() ? ar.GetFile()->Remaining() : 0;
        if (count > left / kLegacyHotLabelBytes) {
            ar.Fail("hot label count beyond the data");
            return;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            char bytes[kLegacyHotLabelBytes];
            // The bytes are read before the label is created, so a short read leaves no label
            // without a holder.
            if (!ar.Read(bytes, sizeof bytes))
                return;
            auto* label = new HotLabel(this);
            label->readLegacy(bytes, sizeof bytes);
            m_hotLabels.appendRead(label);
        }
        if (schema == 4) {
            std::uint8_t ignored = 0;
            if (!ar.ReadValue(ignored))
                return;
        }
    }
    setVisible(style.visible);
    setColor(style.color);
    setNameCustom(style.text);
    // Reduces the flags to one mode, with another precedence than captionText: flags 24 become 8,
    // the full name, although bit 16 is set. The custom name is chosen only when neither 8 nor 4
    // is there.
    const uint mode = (style.flags & 8) ? 8u : ((style.flags & 4) ? 4u : 16u);
    setAttributeName(mode);
    m_verticalOffset = style.integer;
    // Bit 20 is the vertex mark: flags 0x100008 give mode 8 with vertices shown.
    setShowVertex((style.flags >> 20) & 1u);
}

// ---------------------------------------------------------------------------------------------
ComponentVector ComponentVector::selectAnalog(bool visibleOnly) const
{
    ComponentVector out;
    for (const ComponentPtr& c : *this)
        if (c && c->kind() == Component::Kind::Analog && (!visibleOnly || c->isVisible()))
            out.append(c);
    return out;
}

ComponentVector ComponentVector::selectLogic(bool visibleOnly) const
{
    ComponentVector out;
    for (const ComponentPtr& c : *this)
        if (c && c->kind() == Component::Kind::Logic && (!visibleOnly || c->isVisible()))
            out.append(c);
    return out;
}

void ComponentVector::sort()
{
    std::sort(begin(), end(), [](const ComponentPtr& a, const ComponentPtr& b) {
        // Nulls sort to the end. Two nulls compare as equal, which std::sort needs for a
        // consistent order.
        if (!a || !b)
            return static_cast<bool>(a) && !b;
        const bool aLogic = a->kind() == Component::Kind::Logic;
        const bool bLogic = b->kind() == Component::Kind::Logic;
        if (aLogic != bLogic)
            return aLogic;
        // std::sort is not stable, so graphs of one kind with the same caption may change places.
        return a->captionText() < b->captionText();
    });
}

bool ComponentVector::containsComponent(const Component* c) const { return indexOfComponent(c) >= 0; }

Component* ComponentVector::findByGid(const GID_Par& gid) const
{
    for (const ComponentPtr& c : *this)
        if (c && c->gid() == gid)
            return c.get();
    return nullptr;
}

// Compares addresses, not parameters. Asking for null finds the first null element, and
// containsComponent then answers true.
int ComponentVector::indexOfComponent(const Component* c) const
{
    for (int i = 0; i < size(); ++i)
        if (at(i).get() == c)
            return i;
    return -1;
}

} // namespace trendscope
