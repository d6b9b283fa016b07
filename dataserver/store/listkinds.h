#pragma once
// The list kinds of the store (the table is in listofdescribe.h). Most are used only through
// CInterListItem; the declarations here are for the operations that go beyond it.
#include "dataserver/datanexus_api.h"
#include "dataserver/store/listofdescribe.h"

// The allocator list of the start-up file (class 32): its one record, the description of the file
// of record files, opens that file when it is read or made.
class DATANEXUS_API CAllocatorAsListDescribe : public CListOfDescribe {
public:
    int QueryObject(int id, void** out) override;
    int Open(HeadRef head) override;
    int Create(HeadRef head) override;
    int Close(int arg) override;
    int OnAttach(CDescribe* rec) override;
    int OnOpenRecord(CDescribe* rec) override;

protected:
    int KindItemType() override { return kTypeDevice; }
    int KindRecordSize() override { return CDescribeOfDevice::kSizeInStartUp; }
};

class DATANEXUS_API CListOfList : public CListOfDescribe {
protected:
    int KindInterfaceId() override { return 406; }
    int KindItemType() override { return kTypeList; }
    int KindRecordSize() override { return 64; }
};

class DATANEXUS_API CListOfDevice : public CListOfDescribe {
protected:
    int KindInterfaceId() override { return 407; }
    int KindItemType() override { return kTypeDevice; }
    int KindRecordSize() override { return CDescribeOfDevice::kSizeInFile; }
};

// The list of the user list descriptions (the list of lists of the file of user lists).
class DATANEXUS_API CMainListOfList : public CListOfList {
public:
    CMainListOfList();
    ~CMainListOfList() override;
    int GetListOfDevice(CGID_List* out, std::uint32_t kind, const CGID_Device& device) override;
    int UnregisterInstance() override;
};

// The list of the record-file descriptions (the list of lists of the file of record files): the
// root through which every record file is found and made.
class DATANEXUS_API CMainListOfDevice : public CListOfDevice {
public:
    CMainListOfDevice();
    ~CMainListOfDevice() override;
    int OpenChildren() override;
    int OpenDevice(const CGID_Device& device, int number, void** out) override;
    int DeviceCall(int deviceClass, int group, std::uint32_t count, std::uint32_t size, std::uint32_t step,
                   const char* path, CDescribe** out) override;
    std::uint32_t NextId() override;
    int SetNextId(std::uint32_t value) override;
    std::uint32_t NextIdAlt() override;
    int SetNextIdAlt(std::uint32_t value) override;
    int UnregisterInstance() override;

    // The device numbers of a group in use by the descriptions of the list.
    bool DeviceNumberInUse(std::uint16_t number);
};

// The connections to the registrators (other stations' servers) this data server uses.
class DATANEXUS_API CListOfRegistrator : public CListOfDescribe {
public:
    CListOfRegistrator();
    ~CListOfRegistrator() override;
    int OpenChildren() override { return 1; }
    int CommitRecord(CDescribe* rec, int write) override;
    int ConnectionOpened() override { return m_connections++; }
    int ConnectionClosed() override { return m_connections--; }
    int GetConnectionCount() override { return m_connections; }
    std::uint32_t NextId() override { return m_notify; }
    int SetNextId(std::uint32_t value) override { return static_cast<int>(m_notify = value); }
    int UnregisterInstance() override;

    // Passes `value` to the stop operation of every record's connection object; the AND of the
    // answers (1 for a record without one, and for an empty list).
    int NotifyAllClientConnections(int value);
    // Closes the connection object of record `id` as recordtype::CloseConnection does; 1, or 0 for
    // -1, an unreadable record or one without connection object.
    int CloseClientConnectionById(int id);

protected:
    int KindInterfaceId() override { return 411; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfComputer; }
    int KindRecordSize() override { return 380; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfRegistrator::AddNewObject"; }
    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override;

private:
    int m_connections = 0;
    std::uint32_t m_notify = 0;
};

// The stations connected to this server.
class DATANEXUS_API CListOfClient : public CListOfDescribe {
public:
    int ConnectionOpened() override { return m_connections++; }
    int ConnectionClosed() override { return m_connections--; }
    int GetConnectionCount() override { return m_connections; }
    std::uint32_t NextId() override { return m_word1; }
    int SetNextId(std::uint32_t value) override { return static_cast<int>(m_word1 = value); }
    std::uint32_t NextIdAlt() override { return m_word2; }
    int SetNextIdAlt(std::uint32_t value) override { return static_cast<int>(m_word2 = value); }
    void OnRecordOpened(CDescribe* rec) override;

protected:
    int KindInterfaceId() override { return 412; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfComputer; }
    int KindRecordSize() override { return 380; }

private:
    int m_connections = 0;
    std::uint32_t m_word1 = 0;
    std::uint32_t m_word2 = 0;
};

// Categories of levels 0 to 3; levels 0 to 2 give out the identifiers of their children.
class DATANEXUS_API CListOfCategoryBase : public CListOfDescribe {
public:
    explicit CListOfCategoryBase(int level) : m_level(level) {}
    std::uint32_t NextId() override;
    int SetNextId(std::uint32_t value) override;
    // The next identifier of a child of `parent` (a category of this list); the null category
    // (all bytes 0xFF) when there is no such parent.
    CGID_Categ NextChildId(const CGID_Categ& parent);
    int Level() const { return m_level; }

protected:
    int KindInterfaceId() override { return 415 + m_level; }
    int KindItemType() override { return 110 + m_level; }
    int KindRecordSize() override { return 124; }
    bool CanAdd() override { return true; }
    const char* LogName() override;
    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override;
    void AfterCommit(CDescribe* rec, CDescribe* image) override;

    int m_level;
};

// The parameters: their identifiers, the duplicate and deferred-deletion rules and the erase options.
class DATANEXUS_API CListOfParameter : public CListOfDescribe {
public:
    CListOfParameter();
    ~CListOfParameter() override;
    std::uint32_t NextId() override;
    int SetNextId(std::uint32_t value) override;
    std::uint32_t NextIdAlt() override;
    int SetNextIdAlt(std::uint32_t value) override;
    int UnregisterInstance() override;
    int OnChanged(CDescribe* rec) override;
    int CheckUnique(CDescribe* rec, std::string& stream) override;
    int DeleteRejected(CDescribe* rec, std::string& stream) override;
    int ValidateOnOpen(CDescribe* rec, std::string& stream) override;

    // The erase options of the project, read once per process (tests reset them).
    static void ResetEraseOptions();

protected:
    int KindInterfaceId() override { return 422; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfParameter; }
    int KindRecordSize() override { return 788; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfParameter::AddNewObject"; }
    bool PrecheckImage(CDescribe* image, std::string& stream) override;
    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override;
    void AfterCommit(CDescribe* rec, CDescribe* image) override;

private:
    // Moves counter A past the highest number of `station` in use; false when none is left.
    bool RaiseCounterPastKeys(std::uint16_t station);
};
