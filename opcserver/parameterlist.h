#pragma once
// The tag table of the OPC DA server: one Tag per analog or discrete parameter of the station,
// published read-only in the toolkit's address space when the driver is there, subscribed to its
// parameter's values only while OPC clients have active items on it, and every value written
// into the toolkit's cache with a quality derived from the value's state.
//
// The GUI thread owns all of it. Each tag has an id of the table (a serial number never given
// twice), which is the real-tag handle the toolkit hands back in subscription reports: a report
// naming an id that is unknown, or whose tag has been deleted, is traced and changes nothing.
#include "core/lists/describeparameterlistobject.h"
#include "core/plugin/values/eventsource.h"
#include "core/plugin/values/ireceiver.h"
#include "opcserver/opcdriver.h"

#include <QHash>
#include <QObject>

#include <memory>

class ReceiverHost;
class ParameterList;

class Tag final : public IReceiver {
public:
    Tag(const DescribeParameter& describe, ParameterList* owner, quintptr id);
    ~Tag();
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;

    // "[3.125] Давление": the identifier and the parameter's name.
    QString name() const;
    bool open();
    bool close();
    bool isOpen() const { return m_open; }

    quintptr id() const { return m_id; }
    const DescribeParameter& describe() const { return m_describe; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    std::uint32_t toolkitId() const { return m_toolkitId; }
    void setToolkitId(std::uint32_t id) { m_toolkitId = id; }
    bool isAnalog() const { return m_analog; }
    bool isDiscrete() const { return m_discrete; }

    // IReceiver
    void OnConnect(const CDescribe* record) override;
    void OnDisconnect(const CDescribe*) override {}
    void OnChgProperty(const CDescribe* record) override;
    void OnChgVector(CVectorEvent* vector) override;
    void OnChgValue(CValueEvent* event) override;
    void OnChgState(CValueEvent* event) override;
    void OnResetBlink(CValueEvent* event) override;
    void OnReplyHistory(CVectorEvent* vector) override;
    void OnEndHistory(UINT) override {}
    void OnReplyLastEvent(CValueEvent** holder) override;
    EventSource* eventSource() override { return &m_source; }

private:
    ParameterList* m_owner;
    quintptr m_id;
    EventSource m_source;
    DescribeParameter m_describe;
    bool m_enabled = false;
    bool m_analog = false;
    bool m_discrete = false;
    bool m_open = false;
    std::uint32_t m_toolkitId = 0;
};

class ParameterList : public QObject {
    Q_OBJECT
public:
    explicit ParameterList(QObject* parent = nullptr);
    ~ParameterList() override;

    void open();
    void close();
    bool isOpened() const { return m_opened; }
    // Binds the driver (GUI thread) and publishes the table 2 s later (following the time scale).
    void setOpcDriver(OpcDriver* driver);
    OpcDriver* opcDriver() const { return m_driver; }
    void initTags();
    bool addOpcTag(Tag* tag);

    int countTags() const { return int(m_table.size()); }
    int countEnabledTags() const;
    int countActivedTags() const { return m_actived; }
    // The tag of a parameter identifier (toUINT), or null.
    Tag* tag(std::uint32_t gid) const { return m_table.value(gid, nullptr); }

    // Called by the tags.
    void parameterChangeValue(Tag* tag, const CValueEvent* event);
    void parameterChangeDescribe(Tag*, const DescribeParameter&) {}
    ReceiverHost& host() { return *m_host; }

    // The OPC quality of a state code: bad for Unknown (0), Blocked (3) and Refusal (7).
    static WORD qualityOf(std::uint8_t state);

signals:
    void listOpened();
    void listClosed();
    void countTagsChanged();
    void countEnabledTagsChanged();
    void countActivedTagsChanged();

public slots:
    void describeAppended(UINT index, const DescribeParameter& describe);
    void describeChanged(UINT index, const DescribeParameter& describe);
    void describeAboutToBeRemoved(UINT index);
    void describeRemoved(UINT index);
    void onTagsActivated(RtOpcTagList tags);
    void onTagsDeactivated(RtOpcTagList tags);

private:
    Tag* makeTag(const DescribeParameter& describe);
    void deleteTag(Tag* tag);
    void writeCache(Tag* tag, std::uint32_t value, std::uint8_t state, std::int64_t time);

    DescribeParameterListObject* m_list;
    bool m_opened = false;
    OpcDriver* m_driver = nullptr;
    QHash<std::uint32_t, Tag*> m_table;  // by identifier; owns the tags
    QHash<quintptr, Tag*> m_byId;        // by the table's id (the real-tag handle)
    quintptr m_nextId = 1;
    int m_actived = 0;
    std::unique_ptr<ReceiverHost> m_host;
};
