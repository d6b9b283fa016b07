// The kinds of record files: the system files of a station (stations, connections, algorithms,
// categories, complexes, parameters, archives, interface devices, folders), the two files of the
// store's root (the file of record files "Devices.Dev", the file of user lists) and the start-up
// file "StartUp.Dev".
#include "dataserver/net/classtable.h"
#include "dataserver/store/listofdescribe.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/restoredump.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/rootinstances.h"
#include "dataserver/store/storeenv.h"
#include "dataserver/store/storelock.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/regvar.h"

#include <cstring>
#include <vector>

namespace {

// Defines the record files of a station's store as classes on CDeviceRecordsAsFile and registers a
// factory for each under its class number. A kind states its record size and fills a new file in
// InitNewFile: most system files make their built-in lists through makeBuiltInLists, while the
// file of record files adds descriptions of the ten system files to its list of lists. The two
// root files build that list of lists from the head kept in their own description. Files that
// other code reaches directly claim a rootinstances slot at construction and give it up in
// UnregisterInstance or the destructor.
struct BuiltInList {
    std::uint32_t kind;
    // False leaves both counters as CreateListRecord made them; true with zeros is a real store of
    // 0, so the two cases differ.
    bool setCounters;
    std::uint32_t counterA;
    std::uint32_t counterB;
};

// Makes the file's built-in lists: each list description made, enabled, its counters set, its list
// opened and given back written. With `allFirst` every description is made before any is opened.
void makeBuiltInLists(CDeviceRecordsAsFile* file, const std::vector<BuiltInList>& lists, bool allFirst)
{
    // Descriptions made but not yet opened, filled when `allFirst` is set. Each still has to go
    // through `finish`, which releases it.
    std::vector<CDescribe*> made;
    auto make = [&](const BuiltInList& l) -> CDescribe* {
        CDescribe* rec = nullptr;
        // A list that cannot be made is skipped by the loop below, and the remaining lists are
        // still tried.
        if (!file->CreateListRecord(l.kind, &rec) || !rec)
            return nullptr;
        // The enable bit and the counters are written before `finish` opens the list, so the list
        // starts from these values.
        rec->status |= CDescribe::StatusEnableWork;
        if (l.setCounters) {
            static_cast<CDescribeOfList*>(rec)->counterA = l.counterA;
            static_cast<CDescribeOfList*>(rec)->counterB = l.counterB;
        }
        return rec;
    };
    // The release comes last because opening still works on the record.
    auto finish = [](CDescribe* rec) {
        recordtype::OpenRuntimeObject(rec);
        recordtype::ReleaseDescribeRecord(rec);
    };
    for (const BuiltInList& l : lists) {
        CDescribe* rec = make(l);
        if (!rec)
            continue;
        if (allFirst)
            made.push_back(rec);
        else
            finish(rec);
    }
    // The second pass opens the lists in the order they were made.
    for (CDescribe* rec : made)
        finish(rec);
}

// Gives a system file its two constants: `Id` is the answer of KindInterfaceId, and `Size` is the
// record size in bytes, which must match the size the root writes into the file's description in
// CMainDeviceForDescDev::InitNewFile.
template <int Id, unsigned Size>
class SystemFile : public CDeviceRecordsAsFile {
public:
    unsigned GetKindRecordSize() override { return Size; }

protected:
    int KindInterfaceId() override { return Id; }
};

class CDeviceForDescStation : public SystemFile<302, 748> {
public:
    // The claim and both unclaims pass the same CInterDeviceRecords base pointer, because that is
    // the pointer the slot is compared with.
    CDeviceForDescStation() { Claim(rootinstances::StationFile(), static_cast<CInterDeviceRecords*>(this)); }
    ~CDeviceForDescStation() override { Unclaim(rootinstances::StationFile(), static_cast<CInterDeviceRecords*>(this)); }
    // Lets the slot be given up before the object dies. The destructor unclaims again, so a second
    // call has to be harmless.
    int UnregisterInstance() override { return Unclaim(rootinstances::StationFile(), static_cast<CInterDeviceRecords*>(this)); }
    int InitNewFile() override
    {
        makeBuiltInLists(this, {{IDO_ListOfStation, false, 0, 0}}, false);
        return 1;
    }
    // A stations file is opened whatever its size: the Windows design refused one of more than
    // 1000 records on stations other than 1, and the file was then made anew, empty.
    int ConvertRecord(unsigned char* image) override
    {
        CDescribe* rec = reinterpret_cast<CDescribe*>(image);
        // Images of other kinds, such as the file's list descriptions, pass through unchanged:
        // both the owner list and the record type must match.
        if (rec->gidListOwner == CGID_List::GetGID_ListOfStation() && rec->typeDescribe == IDI_EDescribeOfStation) {
            // The remark is read within 255 bytes, so a field without a terminator cannot run on
            // into the rest of the image.
            std::string remark(reinterpret_cast<char*>(image) + 154, strnlen(reinterpret_cast<char*>(image) + 154, 255));
            // 492 + 256 = 748, the record size of this file, so the cleared field ends exactly at
            // the end of the image.
            std::memset(image + 492, 0, 256);
            CharXCopy(reinterpret_cast<char*>(image) + 492, remark.c_str(), 255);
        }
        return 1;
    }
};

class CDeviceForDescComp : public SystemFile<303, 380> {
public:
    int InitNewFile() override
    {
        makeBuiltInLists(this, {{IDO_ListOfRegistrator, false, 0, 0}}, false);
        return 1;
    }
    // The connection file is made anew at every start: its records are the links of this run.
    int Open(CDescribeOfDevice*) override
    {
        CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
        reg.SelectTopic("Connection");
        // The default 1 is neither 0 nor 2, so a variable that is not there is treated like an
        // unusable one and stored as 0 below.
        reg.m_Default = 1u;
        reg.SelectVar("Generic Connection");
        const unsigned value = static_cast<unsigned>(reg.m_Value);
        // The values 0 and 2 are kept as they are; anything else is replaced by 0 and saved.
        if (value != 0 && value != 2) {
            reg.m_Value = 0u;
            reg.Save();
        }
        // Answers 0 without calling the base's Open, so records of an earlier run are not read.
        // This goes together with IsRecreatedAtEveryStart.
        return 0;
    }
    bool IsRecreatedAtEveryStart() override { return true; }
};

class CDeviceForDescAlgorithm : public SystemFile<305, 932> {
public:
    int InitNewFile() override
    {
        makeBuiltInLists(this, {{IDO_ListOfAlgorithm, false, 0, 0}}, false);
        return 1;
    }
};

class CDeviceForDescCategory : public SystemFile<306, 124> {
public:
    int InitNewFile() override
    {
        // The first list gets two ranges of top-level numbers: counter A starts at 1 and is drawn
        // from on station 1, counter B starts at 128 and serves other stations. The three lower
        // lists need no counters, because a child's identifier is drawn from counters kept in the
        // parent category's record.
        makeBuiltInLists(this,
                         {{IDO_ListOfCategory, true, std::uint32_t(CGID_Categ(1, 0, 0, 0)), std::uint32_t(CGID_Categ(128, 0, 0, 0))},
                          {IDO_ListOfCategory1, false, 0, 0},
                          {IDO_ListOfCategory2, false, 0, 0},
                          {IDO_ListOfCategory3, false, 0, 0}},
                         false);
        return 1;
    }
};

class CDeviceForDescComplex : public SystemFile<307, 1316> {
public:
    int InitNewFile() override
    {
        // CListOfComplex::NextId moves just the low byte of this counter, so the identifiers run
        // 0xFFFFFF00, 0xFFFFFF01 and so on, with the upper three bytes staying at 0xFF.
        makeBuiltInLists(this, {{IDO_ListOfComplex, true, 0xFFFFFF00u, 0}}, false);
        return 1;
    }
};

class CDeviceForDescPar : public SystemFile<308, 788> {
public:
    CDeviceForDescPar() { Claim(rootinstances::ParameterFile(), static_cast<CInterDeviceRecords*>(this)); }
    ~CDeviceForDescPar() override { Unclaim(rootinstances::ParameterFile(), static_cast<CInterDeviceRecords*>(this)); }
    int UnregisterInstance() override { return Unclaim(rootinstances::ParameterFile(), static_cast<CInterDeviceRecords*>(this)); }
    int InitNewFile() override
    {
        // The counter's low half is the current user's number and its high half is the running
        // number. For user 5 it starts at 0x00000005, and CListOfParameter::NextId moves it on to
        // 0x00010005.
        makeBuiltInLists(this, {{IDO_ListOfParameter, true, std::uint32_t(storeenv::CurrentUser()), 0}}, false);
        // The parameters of an earlier dump come back into the new file.
        if (CInterListItem* parameters = FindOpenList(CGID_List::GetGID_ListOfParameter())) {
            char name[48] = {};
            // Without a description the name stays an empty string, and the import is still
            // called.
            if (CDescribeOfDevice* desc = Description())
                desc->device.GetNameDevice(name);
            restoredump::ImportParameters(name, parameters);
            // Gives back the list that FindOpenList handed out, once the import is done with it.
            parameters->ReleaseObject();
        }
        return 1;
    }
    // The older, smaller parameter record kept its name at 72 and its short name at 132.
    int ConvertRecord(unsigned char* image) override
    {
        CDescribe* rec = reinterpret_cast<CDescribe*>(image);
        if (!(rec->gidListOwner == CGID_List::GetGID_ListOfParameter()) || rec->typeDescribe != IDI_EDescribeOfParameter)
            return 1;
        char* p = reinterpret_cast<char*>(image);
        // A name already present at 432 marks the image as being in the present layout, and the
        // moves are skipped.
        if (p[432] == 0) {
            // The long name has to be saved first: clearing the 60 bytes at 72 further down
            // destroys its beginning.
            const std::string name(p + 72, strnlen(p + 72, 255));
            std::memset(p + 432, 0, 256);
            CharXCopy(p + 432, name.c_str(), 255);
            // The short name moves from 132 to 72, into the space the long name has left: 72 + 60
            // = 132, so the cleared field stops just before the old place.
            const std::string shortName(p + 132, strnlen(p + 132, 59));
            std::memset(p + 72, 0, 60);
            CharXCopy(p + 72, shortName.c_str(), 59);
            p[132] = 0;
        }
        std::int32_t folder;
        std::memcpy(&folder, p + 688, 4);
        // Any folder number in the image is reset to -1, whether or not the names had to be moved.
        // The word goes through memcpy because the image is plain bytes.
        if (folder != -1) {
            folder = -1;
            std::memcpy(p + 688, &folder, 4);
        }
        return 1;
    }
};

class CDeviceForDescArchive : public SystemFile<309, 148> {
public:
    int InitNewFile() override
    {
        makeBuiltInLists(this, {{IDO_ListOfArchive, false, 0, 0}}, false);
        return 1;
    }
};

// Builds a set of twelve lists with both counters at 0. A `second` of 0 is left out and a
// ListOfItem takes its place: two given kinds are followed by ten fillers, one given kind by
// eleven.
std::vector<BuiltInList> twelve(std::uint32_t first, std::uint32_t second)
{
    std::vector<BuiltInList> lists;
    lists.push_back({first, true, 0, 0});
    if (second)
        lists.push_back({second, true, 0, 0});
    while (lists.size() < 12)
        lists.push_back({IDO_ListOfItem, true, 0, 0});
    return lists;
}

class CDeviceForDescIUDevice : public SystemFile<310, 848> {
public:
    int InitNewFile() override
    {
        // All twelve descriptions are in the file before any list opens, so whatever a list adds
        // while opening comes after them.
        makeBuiltInLists(this, twelve(IDO_ListOfIUDevice, IDO_ListOfGroupUser), true);
        return 1;
    }
};

class CDeviceForDescFolder : public SystemFile<311, 556> {
public:
    CDeviceForDescFolder() { Claim(rootinstances::FolderFile(), static_cast<CInterDeviceRecords*>(this)); }
    ~CDeviceForDescFolder() override { Unclaim(rootinstances::FolderFile(), static_cast<CInterDeviceRecords*>(this)); }
    int UnregisterInstance() override { return Unclaim(rootinstances::FolderFile(), static_cast<CInterDeviceRecords*>(this)); }
    int InitNewFile() override
    {
        std::vector<BuiltInList> lists = twelve(IDO_ListOfFolder, 0);
        makeBuiltInLists(this, lists, true);
        return 1;
    }
    // In a synchronised project the folders come from the synchronisation service: the file is
    // made anew at every start.
    int Open(CDescribeOfDevice* desc) override
    {
        // An answer of 0 in synchronised mode leaves the old file unread. IsRecreatedAtEveryStart
        // tests the same mode, and the two must keep agreeing.
        return project::get_mode_syncrelay() == 1 ? 0 : CDeviceRecordsAsFile::Open(desc);
    }
    bool IsRecreatedAtEveryStart() override { return project::get_mode_syncrelay() == 1; }
};

// ---- the root

// The file of record files ("Devices.Dev"): its list of lists is the main list of devices.
class CMainDeviceForDescDev : public CDeviceRecordsAsFile {
public:
    CMainDeviceForDescDev() { Claim(rootinstances::MainDeviceForDescDev(), static_cast<CInterDeviceRecords*>(this)); }
    ~CMainDeviceForDescDev() override
    {
        Unclaim(rootinstances::MainDeviceForDescDev(), static_cast<CInterDeviceRecords*>(this));
    }
    int UnregisterInstance() override
    {
        return Unclaim(rootinstances::MainDeviceForDescDev(), static_cast<CInterDeviceRecords*>(this));
    }
    int OpenListOfLists() override
    {
        CStoreLockGuard hold;
        if (!m_desc)
            return 0;
        // The class of the list comes from the description's head, not from this class, so the
        // word `listsHead.kind` must be set before the file is opened.
        auto* list = CreateInterObjAs<CInterListItem>(static_cast<int>(m_desc->listsHead.kind), kIdInterListItem);
        if (!list)
            return 0;
        // Stored before the open, so the member already points at the list while the list opens
        // itself from the head inside the description.
        m_listOfLists = list;
        return list->Open(HeadRef{m_desc, CDescribeOfDevice::kListsHeadOffset});
    }
    // Refuses to make list records here: this file's records describe devices. `out` is nulled so
    // that a caller sees no stale pointer.
    int CreateListRecord(std::uint32_t, CDescribe** out) override
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    int GetDeviceId(CGID_Device* out) override
    {
        if (out)
            *out = CGID_Device::GID_DevForDescDev;
        return 1;
    }
    // The ten system files of a new store, in this order (group 0: device numbers 0 to 9).
    int InitNewFile() override
    {
        // The new descriptions are added through the list of lists, so it has to be open by now.
        if (!m_listOfLists)
            return 0;
        struct File {
            int deviceClass;
            std::uint32_t count, size, step;
        };
        // Row order decides the numbers, as DeviceCall takes them from the counter of group 0: the
        // station file gets 1, the interface-device file 8 and the folder file 9.
        // CMainListOfDevice::DeviceCall relies on that 8 and 9. Each size equals the record size
        // of the class in its row.
        static const File files[] = {
            {IDO_MainDeviceForDescList, 10, 72, 10},  {IDO_DeviceForDescStation, 10, 748, 10},
            {IDO_DeviceForDescComp, 10, 380, 10},      {IDO_DeviceForDescAlgorithm, 10, 932, 10},
            {IDO_DeviceForDescCategory, 10, 124, 10},  {IDO_DeviceForDescComplex, 100, 1316, 100},
            {IDO_DeviceForDescPar, 100, 788, 100},     {IDO_DeviceForDescArchive, 100, 148, 100},
            {IDO_DeviceForDescIUDevice, 10, 848, 10},  {IDO_DeviceForDescFolder, 10, 556, 10},
        };
        const std::string path = storeenv::ProjectPath();
        bool first = true;
        for (const File& f : files) {
            CDescribe* rec = nullptr;
            if (!m_listOfLists->DeviceCall(f.deviceClass, 0, f.count, f.size, f.step, path.c_str(), &rec) || !rec)
                continue;
            rec->status |= CDescribe::StatusEnableWork;
            if (first) {
                // The file of user lists opens the main list of lists.
                static_cast<CDescribeOfDevice*>(rec)->listsHead.kind = IDO_MainListOfList;
                first = false;
            }
            recordtype::OpenRuntimeObject(rec);
            recordtype::ReleaseDescribeRecord(rec);
        }
        return 1;
    }
};

// The file of user lists: its list of lists is the main list of lists.
class CMainDevForDescList : public CDeviceRecordsAsFile {
public:
    CMainDevForDescList() { Claim(rootinstances::MainDevForDescList(), static_cast<CInterDeviceRecords*>(this)); }
    ~CMainDevForDescList() override { Unclaim(rootinstances::MainDevForDescList(), static_cast<CInterDeviceRecords*>(this)); }
    int UnregisterInstance() override
    {
        return Unclaim(rootinstances::MainDevForDescList(), static_cast<CInterDeviceRecords*>(this));
    }
    unsigned GetKindRecordSize() override { return 72; }
    int OpenListOfLists() override
    {
        CStoreLockGuard hold;
        if (!m_desc)
            return 0;
        auto* list = CreateInterObjAs<CInterListItem>(static_cast<int>(m_desc->listsHead.kind), kIdInterListItem);
        if (!list)
            return 0;
        m_listOfLists = list;
        return list->Open(HeadRef{m_desc, CDescribeOfDevice::kListsHeadOffset});
    }
    // There is nothing built in to add; the answer just tells whether the list of lists exists.
    int InitNewFile() override { return m_listOfLists != nullptr; }
    int GetDeviceId(CGID_Device* out) override
    {
        if (out)
            *out = CGID_Device::GID_DevForDescList;
        return 1;
    }
};

// The start-up file "StartUp.Dev": one record, the description of the file of record files, on its
// allocator list (class 32), which opens that file.
class CStartUpDevice : public CDeviceRecordsAsFile {
public:
    CStartUpDevice() { Claim(rootinstances::StartUpDevice(), static_cast<CInterDeviceRecords*>(this)); }
    ~CStartUpDevice() override
    {
        {
            // The inner block lets the lock go before the slot is unclaimed.
            CStoreLockGuard hold;
            if (IsOpen())
                CDeviceRecordsAsFile::Close(1);
        }
        Unclaim(rootinstances::StartUpDevice(), static_cast<CInterDeviceRecords*>(this));
    }
    int QueryObject(int id, void** out) override
    {
        if (!out)
            return 0;
        // Other identifiers are refused here instead of being passed on to the base class.
        if (id == kIdInterDeviceRecords || id == kIdDeviceRecordsAsFile || id == 304 || id == kInterSelf)
            return Answer(static_cast<CInterDeviceRecords*>(this), out);
        return Refuse(out);
    }
    int GetAllocatorClass() override { return IDO_AllocatorAsListDescribe; }
    // This file has no list of lists. Answering 1 here and in CloseListOfLists reports success
    // with nothing done.
    int OpenListOfLists() override { return 1; }
    int CloseListOfLists() override { return 1; }
    int GetDeviceId(CGID_Device* out) override
    {
        if (out)
            *out = CGID_Device::GID_DevStartUp;
        return 1;
    }
    int UnregisterInstance() override { return Unclaim(rootinstances::StartUpDevice(), static_cast<CInterDeviceRecords*>(this)); }
};

// The factory signature of the class table. Only the interface `id` and `out` matter to a file;
// the number and the description are ignored.
template <class T>
int createFile(int id, int, CDescribe*, void** out)
{
    return CreateOnHeap<T>(id, out);
}

// These objects register their factories during static initialisation, so the classes can be
// created by number before any store is opened.
const InterClassRegistrar g_r18(IDO_StartUpDevice, &createFile<CStartUpDevice>);
const InterClassRegistrar g_r19(IDO_MainDeviceForDescDev, &createFile<CMainDeviceForDescDev>);
const InterClassRegistrar g_r20(IDO_MainDeviceForDescList, &createFile<CMainDevForDescList>);
const InterClassRegistrar g_r21(IDO_DeviceForDescStation, &createFile<CDeviceForDescStation>);
const InterClassRegistrar g_r22(IDO_DeviceForDescComp, &createFile<CDeviceForDescComp>);
const InterClassRegistrar g_r23(IDO_DeviceForDescAlgorithm, &createFile<CDeviceForDescAlgorithm>);
const InterClassRegistrar g_r24(IDO_DeviceForDescCategory, &createFile<CDeviceForDescCategory>);
const InterClassRegistrar g_r25(IDO_DeviceForDescComplex, &createFile<CDeviceForDescComplex>);
const InterClassRegistrar g_r26(IDO_DeviceForDescPar, &createFile<CDeviceForDescPar>);
const InterClassRegistrar g_r27(IDO_DeviceForDescArchive, &createFile<CDeviceForDescArchive>);
const InterClassRegistrar g_r28(IDO_DeviceForDescIUDevice, &createFile<CDeviceForDescIUDevice>);
const InterClassRegistrar g_r68(IDO_DeviceForDescFolder, &createFile<CDeviceForDescFolder>);

} // namespace
