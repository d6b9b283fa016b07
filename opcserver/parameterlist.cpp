#include "opcserver/parameterlist.h"

#include "core/lists/describeparameterlist.h"
#include "core/plugin/values/receiverhost.h"
#include "platform/opc/lightopc.h"
#include "platform/win/time.h"
#include "runtime/events/vector.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

namespace {

// The posts a tag's source is opened with: values, vectors and the connection notices.
constexpr UINT kTagPosts = 0x050F0000;

FILETIME filetime(std::int64_t ticks)
{
    return FILETIME{DWORD(quint64(ticks) & 0xFFFFFFFFu), DWORD(quint64(ticks) >> 32)};
}

std::int64_t systemTicks()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return std::int64_t(quint64(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

} // namespace

// ---- Tag ----

Tag::Tag(const DescribeParameter& describe, ParameterList* owner, quintptr id)
    : m_owner(owner), m_id(id), m_describe(describe)
{
    m_source.setGID(describe.gid());
    m_enabled = describe.isEnableWork();
    m_analog = describe.isAnalog();
    m_discrete = describe.isDiscrete();
}

Tag::~Tag() { close(); }

QString Tag::name() const
{
    return QStringLiteral("[%2] %3").arg(m_describe.gid().toString(), m_describe.name());
}

bool Tag::open()
{
    if (m_open)
        return true;
    m_open = m_owner->host().openSource(m_source, kTagPosts, this);
    return m_open;
}

bool Tag::close()
{
    if (!m_open)
        return false;
    m_open = false;
    m_owner->host().closeSource(m_source, this);
    return true;
}

void Tag::OnConnect(const CDescribe*)
{
    // Until the first value comes, clients see 0 with bad quality at the machine's time.
    m_owner->parameterChangeValue(this, nullptr);
}

void Tag::OnChgProperty(const CDescribe*) { m_owner->parameterChangeDescribe(this, m_source.describe()); }

void Tag::OnChgVector(CVectorEvent* vector)
{
    if (vector && vector->Count() > 0) {
        const CValueEvent last = *vector->Last();
        m_owner->parameterChangeValue(this, &last);
    }
    CVectorEvent::Release(&vector, "Tag::OnChgVector");
}

void Tag::OnChgValue(CValueEvent* event)
{
    m_owner->parameterChangeValue(this, event);
    ulvo::values::freeEventBlock(event);
}

void Tag::OnChgState(CValueEvent* event) { ulvo::values::freeEventBlock(event); }

void Tag::OnResetBlink(CValueEvent* event) { ulvo::values::freeEventBlock(event); }

void Tag::OnReplyHistory(CVectorEvent* vector) { CVectorEvent::Release(&vector, "ReceiverImpl::OnReplyHistory()"); }

void Tag::OnReplyLastEvent(CValueEvent** holder) { ulvo::values::freeReplyBlock(holder); }

// ---- ParameterList ----

ParameterList::ParameterList(QObject* parent)
    : QObject(parent), m_list(new DescribeParameterListObject(this)), m_host(std::make_unique<ReceiverHost>("opc_server"))
{
    connect(m_list, &DescribeParameterListObject::describeAppended, this, &ParameterList::describeAppended);
    connect(m_list, &DescribeParameterListObject::describeChanged, this, &ParameterList::describeChanged);
    connect(m_list, &DescribeListObject::describeAboutToBeRemoved, this, &ParameterList::describeAboutToBeRemoved);
    connect(m_list, &DescribeListObject::describeRemoved, this, &ParameterList::describeRemoved);
}

ParameterList::~ParameterList()
{
    close();
    qDeleteAll(m_table);
    m_table.clear();
    m_byId.clear();
    m_host.reset();
}

Tag* ParameterList::makeTag(const DescribeParameter& describe)
{
    auto* tag = new Tag(describe, this, m_nextId++);
    const std::uint32_t key = describe.gid().toUINT();
    if (Tag* old = m_table.value(key, nullptr))
        deleteTag(old);
    m_table.insert(key, tag);
    m_byId.insert(tag->id(), tag);
    return tag;
}

void ParameterList::deleteTag(Tag* tag)
{
    m_byId.remove(tag->id());
    for (auto it = m_table.begin(); it != m_table.end();)
        it = it.value() == tag ? m_table.erase(it) : std::next(it);
    if (tag->isOpen()) {
        // Its deactivation report will name an id that is gone: the count falls now.
        --m_actived;
        emit countActivedTagsChanged();
    }
    delete tag;
}

void ParameterList::open()
{
    ulvo::TracerThreadPage::log(QStringLiteral(u"Построение списка параметров для ParameterModel..."));
    m_list->create(new DescribeParameterList::FilterByType(3));
    ulvo::TracerThreadPage::log(QStringLiteral(u"Cписок параметров построен."));
    ulvo::TracerThreadPage::log(QStringLiteral(u"Заполнение контейнера параметров..."));
    for (int i = 0; i < m_list->count(); ++i) {
        const DescribeParameter d = m_list->at(i);
        if (d.isNull())
            continue;
        m_list->setItemData(i, d.gid().toUINT());
        makeTag(d);
    }
    ulvo::TracerThreadPage::log(QStringLiteral(u"Заполнение контейнера окончено."));
    QCoreApplication::processEvents();
    m_opened = true;
    emit listOpened();
    emit countTagsChanged();
}

void ParameterList::close()
{
    if (!m_opened)
        return;
    if (m_driver)
        disconnect(m_driver, nullptr, this, nullptr);
    QCoreApplication::processEvents();
    m_list->release();
    const auto tags = m_table.values();
    m_table.clear();
    m_byId.clear();
    qDeleteAll(tags);
    m_actived = 0;
    m_opened = false;
    emit countTagsChanged();
    emit listClosed();
    QCoreApplication::processEvents();
}

void ParameterList::setOpcDriver(OpcDriver* driver)
{
    m_driver = driver;
    if (!driver)
        return;
    connect(driver, &OpcDriver::tagsActivated, this, &ParameterList::onTagsActivated, Qt::QueuedConnection);
    connect(driver, &OpcDriver::tagsDeactivated, this, &ParameterList::onTagsDeactivated, Qt::QueuedConnection);
    const double scale = win::timeScale();
    QTimer::singleShot(int(2000.0 / (scale > 0 ? scale : 1.0)), this, &ParameterList::initTags);
}

void ParameterList::initTags()
{
    if (!m_driver) {
        qWarning("opc driver is not setting");
        return;
    }
    for (Tag* tag : std::as_const(m_table))
        addOpcTag(tag);
}

bool ParameterList::addOpcTag(Tag* tag)
{
    if (!tag->enabled())
        return false;
    if (!m_driver || !m_driver->service())
        return false;
    const QString name = tag->name();
    VARIANT value;
    VariantInit(&value);
    if (tag->isAnalog()) {
        value.vt = VT_R4;
        value.fltVal = 0;
    } else if (tag->isDiscrete()) {
        value.vt = VT_I4;
        value.lVal = 0;
    } else {
        qCritical("describe is not analog or not discrete");
        return false;
    }
    std::uint32_t id = 0;
    const int result = loAddRealTagW(m_driver->service(), &id, reinterpret_cast<loRealTag>(tag->id()),
                                     reinterpret_cast<LPCWSTR>(name.utf16()), 0, OPC_READABLE, &value, 0, nullptr);
    if (result != 0) {
        qCritical("loAddRealTagW() = %d, failed", result);
        return false;
    }
    tag->setToolkitId(id);
    return true;
}

int ParameterList::countEnabledTags() const
{
    int n = 0;
    for (const Tag* tag : m_table)
        n += tag->enabled() ? 1 : 0;
    return n;
}

void ParameterList::describeAppended(UINT index, const DescribeParameter& describe)
{
    if (describe.isNull())
        return;
    m_list->setItemData(int(index), describe.gid().toUINT());
    Tag* tag = makeTag(describe);
    if (m_driver)
        addOpcTag(tag);
    else
        qWarning("opc driver is not setting");
    emit countTagsChanged();
}

void ParameterList::describeChanged(UINT, const DescribeParameter& describe)
{
    Tag* tag = m_table.value(describe.gid().toUINT(), nullptr);
    if (!tag || tag->enabled() == describe.isEnableWork())
        return;
    // A tag enabled later is not published now: publication happens at the first publication
    // of the table or when its parameter is appended.
    tag->setEnabled(describe.isEnableWork());
    emit countEnabledTagsChanged();
}

void ParameterList::describeAboutToBeRemoved(UINT index)
{
    const std::uint32_t key = m_list->itemDataUINT(int(index));
    if (Tag* tag = m_table.value(key, nullptr))
        deleteTag(tag);
}

void ParameterList::describeRemoved(UINT) { emit countTagsChanged(); }

void ParameterList::onTagsActivated(RtOpcTagList tags)
{
    qInfo() << "actived" << tags.size() << "tag(s)";
    for (quintptr id : tags) {
        Tag* tag = m_byId.value(id, nullptr);
        if (!tag) {
            qWarning() << "activation of an unknown tag id" << id << "ignored";
            continue;
        }
        qInfo() << "tag" << tag->name() << "actived";
        if (tag->isOpen())
            continue;
        tag->open();
        ++m_actived;
        emit countActivedTagsChanged();
    }
}

void ParameterList::onTagsDeactivated(RtOpcTagList tags)
{
    qInfo() << "deactived" << tags.size() << "tag(s)";
    for (quintptr id : tags) {
        Tag* tag = m_byId.value(id, nullptr);
        if (!tag) {
            qWarning() << "deactivation of an unknown tag id" << id << "ignored";
            continue;
        }
        qInfo() << "tag" << tag->name() << "deactived";
        if (!tag->isOpen())
            continue;
        tag->close();
        --m_actived;
        emit countActivedTagsChanged();
    }
}

WORD ParameterList::qualityOf(std::uint8_t state)
{
    const std::uint8_t code = state & 0x1F;
    return (code == 0 || code == 3 || code == 7) ? OPC_QUALITY_BAD : OPC_QUALITY_GOOD;
}

void ParameterList::parameterChangeValue(Tag* tag, const CValueEvent* event)
{
    if (!m_driver)
        return;
    if (!event) {
        writeCache(tag, 0, 0, systemTicks());
        return;
    }
    writeCache(tag, std::uint32_t{event->m_Value}, event->m_State.m_State, LONGLONG(event->m_Time));
}

void ParameterList::writeCache(Tag* tag, std::uint32_t word, std::uint8_t state, std::int64_t time)
{
    loService* service = m_driver ? m_driver->service() : nullptr;
    if (!service || tag->toolkitId() == 0)
        return;
    loTagValue value{};
    VariantInit(&value.tvValue);
    if (tag->isAnalog()) {
        value.tvValue.vt = VT_R4;
        value.tvValue.fltVal = std::bit_cast<float>(word);
    } else if (tag->isDiscrete()) {
        value.tvValue.vt = VT_I4;
        value.tvValue.lVal = LONG(word);
    } else {
        qCritical("describe is not analog or not logic");
        return;
    }
    value.tvState.tsTime = filetime(time);
    value.tvState.tsError = S_OK;
    value.tvState.tsQuality = qualityOf(state);
    value.tvState.tsTi = tag->toolkitId();
    value.tvTi = tag->toolkitId();
    loCacheUpdate(service, 1, &value, &value.tvState.tsTime);
}
