#pragma once
// The configuration records of a station: one fixed-size record per object (stations, connections,
// devices, complexes, modules, inputs, parameters, folders, archives, algorithms, user groups and
// categories). This is the one definition of their layouts for the whole suite: the data server
// keeps them in its record files, sends them to other stations and writes them as JSON; the object
// model wraps them. Their memory images are their file and wire forms: packed, little-endian,
// texts Windows-1251 terminated inside their fields; every size is asserted below.
//
// Words the record store fills for itself (the header's store word) are kept as plain 32-bit
// values here; nothing in a record is an address. A text field of a record read from a file may
// lack its terminator: the runtime's own text forms read every field within its size.
#include "platform/mfc/cstring.h"
#include "runtime/records/describeproperty.h"
#include "runtime/devruntime_api.h"
#include "runtime/records/enumnames.h"
#include "runtime/records/gid.h"
#include "runtime/events/valueevent.h"

#include <cstdint>

#pragma pack(push, 1)

// The header of every record (32 bytes).
class DEVRUNTIME_API CDescribe {
public:
    // Bits of the status word.
    enum : std::uint32_t {
        StatusError = 0x100,
        StatusSpare = 0x200,
        StatusRunning = 0x400,     // device records
        StatusWork = 0x10000000,
        StatusEnableWork = 0x20000000,
    };

    bool isError() const { return status & StatusError; }
    bool isSpare() const { return status & StatusSpare; }
    bool isRunning() const { return status & StatusRunning; }
    bool isEnableWork() const { return status & StatusEnableWork; }
    void SetStatusBit(std::uint32_t bit, bool on) { status = on ? (status | bit) : (status & ~bit); }

    // The size of a record of the kind; 0 for a kind without a record (107, 108 and unknown codes).
    static unsigned SizeOf(EInterface kind);
    // A new zero-filled record of the kind with its creation values: owner list -1, -1, status 0,
    // then the kind's InitDescribe. Null for a kind without a record. Free it with ReleaseDescribe.
    static CDescribe* CreateDescribe(EInterface kind);
    // The kind's InitDescribe on `record`; null for a null record or a kind without a record.
    static CDescribe* InitDescribe(CDescribe* record, EInterface kind);
    // Frees a record of CreateDescribe and clears the pointer; nothing for null.
    static void ReleaseDescribe(CDescribe*& record);

    std::int32_t idNext;        // 0   "next": next record of the list chain, -1 at the end
    std::uint32_t idRecord;     // 4   "this": the record's number in its file
    std::uint32_t wordStore;    // 8   used by the record store
    CGID_List gidListOwner;     // 12  "owner"
    std::uint32_t status;       // 20  "state"
    EInterface typeDescribe;    // 24  "typedesc": the record kind
    std::uint32_t reserved28;   // 28
};
static_assert(sizeof(CDescribe) == 32);

// Kind 104: a connection of this station's data server (its listener, a link to another
// station's server, or a station linked to it). The data server's network layer keeps its address,
// its list of clients and its traffic counters up to date; the object model reads them. Bytes 36 to
// 63 are the data server's in-memory words of the link: stored as 0, meaningless when read.
class DEVRUNTIME_API CDescribeOfComputer : public CDescribe {
public:
    // Connection kinds of the `type` word.
    enum : std::int32_t {
        KindIncoming = 2, // a station connected to this server
        KindListener = 6, // this station's server, listening
        KindOutgoing = 8, // this station connected to another station's server
        KindNotSet = 0xFFF3,
    };

    // Kind 104, connection kind not set, no list of clients, everything else zero.
    static CDescribeOfComputer* InitDescribe(CDescribe* record);

    std::int32_t type;                // 32  connection kind
    std::uint8_t runtimeWords[28];    // 36  the data server's objects of the link (in memory only)
    std::uint32_t stamp;              // 64  stamped by the owning list
    CGID_List gidListClients;         // 68  the listener's list of client connections
    std::int32_t ipPort;              // 76  the port in the low 16 bits
    std::uint32_t gid;                // 80  the station (user identity) of the connection
    char ipAddress[30];               // 84  address, at most 29 characters
    char name[80];                    // 114 name, at most 79 characters
    char secondName[80];              // 194 the station's own name, copied in by a listener
    std::uint8_t reserved274[6];      // 274
    std::uint32_t receivedBytes;      // 280
    std::uint32_t sentBytes;          // 284
    std::uint32_t testMessages;       // 288 keep-alive messages received
    std::uint32_t durationSilent;     // 292 seconds without traffic
    std::uint32_t lastErrorCode;      // 296
    char lastError[80];               // 300 text of the last error
};
static_assert(sizeof(CDescribeOfComputer) == 380);

// Kind 105: a station of the plant.
class DEVRUNTIME_API CDescribeOfStation : public CDescribe {
public:
    static CDescribeOfStation* InitDescribe(CDescribe* record);

    bool isServer() const { return type != 0; }
    bool isClient() const { return type == 0; }

    const char* GetIPAddress() const { return ipAddress; }
    // At most 29 characters; a null text changes nothing.
    void SetIPAddress(const char* text);
    // The address text, or the value the solution's alias list holds under it when that value is
    // not empty.
    CString GetRealIPAddress() const;

    std::uint32_t type;          // 32  "server": non-zero for a server station
    std::uint32_t gid;           // 36  "gid"
    std::int32_t ipPort;         // 40  "port": the port in the low 16 bits (signed), then 2 reserved bytes
    char ipAddress[30];          // 44  "ip": address or alias, at most 29 characters
    char name[80];               // 74  "name"
    char shortNote[62];          // 154 "prim_"
    std::uint32_t isShowRefusal; // 216 "refusal"
    std::uint32_t isActive;      // 220 "active"
    std::uint32_t reserved224;   // 224
    std::uint32_t gidUserGroup;  // 228 "group"
    ERTLevelAccess levelAccess;  // 232 "level"
    char options[256];           // 236 "param"
    char note[256];              // 492 "prim"
};
static_assert(sizeof(CDescribeOfStation) == 748);

// Kind 118: a device instance hosted by a station.
class DEVRUNTIME_API CDescribeOfIUDevice : public CDescribe {
public:
    static CDescribeOfIUDevice* InitDescribe(CDescribe* record);

    std::uint32_t reserved32;             // 32
    char localOptions[80];                // 36
    CGID_Par gidDiagParameter;            // 116
    std::uint16_t startedMark;            // 120 1 while the supervisor has started the device
    std::uint16_t restartCounter;         // 122 critical errors since the counter was last cleared
    CGID_IUDevice gid;                    // 124
    CGID_Location permission;             // 128
    std::uint32_t restartLimit;           // 132 automatic restarts allowed while the counter is below it
    std::uint32_t reserved136;            // 136
    char name[80];                        // 140 instance name
    char nameDevice[80];                  // 220 component (library) name
    ETypeIUDevice type;                   // 300
    std::uint32_t dequeExecute;           // 304
    ERTLevelAccess levelAccess;           // 308
    std::uint32_t isEnableExecute;        // 312
    std::uint32_t borderSleepingForExit;  // 316
    std::uint32_t reserved320;            // 320
    std::uint32_t isAutoRun;              // 324
    std::uint32_t reserved328;            // 328
    char globalOptions[512];              // 332
    std::uint16_t reserved844;            // 844
    std::uint16_t reserved846;            // 846
};
static_assert(sizeof(CDescribeOfIUDevice) == 848);

// Kind 116: a hardware complex driven by an I/O driver device.
class DEVRUNTIME_API CDescribeOfComplex : public CDescribe {
public:
    static CDescribeOfComplex* InitDescribe(CDescribe* record);

    std::uint32_t reserved32;      // 32
    std::uint32_t typeParameter;   // 36  "typepar"
    EInterface type;               // 40  "typeobj": 700 to 714
    std::uint32_t externalData;    // 44  "extern"
    CGID_List gidListModule;       // 48  "list_modul"
    CGID_Input gid;                // 56  "id_input"
    CGID_Par gidDiagParameter;     // 60  "id_par"
    CGID_IUDevice gidDevice;       // 64
    char name[80];                 // 68  "name"
    char options[1024];            // 148 "params"
};
static_assert(sizeof(CDescribeOfComplex) == 1172);

// Kind 115: a module of a complex.
class DEVRUNTIME_API CDescribeOfModul : public CDescribe {
public:
    static CDescribeOfModul* InitDescribe(CDescribe* record);

    std::uint32_t reserved32;      // 32
    std::uint32_t typeParameter;   // 36  "typepar"
    EInterface type;               // 40  "typeobj": 750 to 840
    std::uint32_t externalData;    // 44  "extern"
    CGID_List gidListInput;        // 48  "list_modul"
    CGID_Input gid;                // 56  "id_input"
    CGID_Par gidDiagParameter;     // 60  "id_par"
    std::uint32_t reserved64;      // 64
    char name[80];                 // 68  "name"
    std::uint32_t address;         // 148 "address"
    std::uint32_t countInput;      // 152 "countinput"
    std::uint32_t pooling;         // 156 "pooling"
    char options[1024];            // 160 "params"
};
static_assert(sizeof(CDescribeOfModul) == 1184);

// Kind 114: an input or output of a module.
class DEVRUNTIME_API CDescribeOfInput : public CDescribe {
public:
    static CDescribeOfInput* InitDescribe(CDescribe* record);

    const char* GetName() const { return name; }
    const char* GetExtAddress() const { return extAddress; }
    // At most 255 characters each; a null text empties the field.
    void SetName(const char* text);
    void SetExtAddress(const char* text);

    std::uint32_t reserved32;       // 32
    std::uint32_t typeParameter;    // 36  "typepar"
    EInterface type;                // 40  "typeobj": 850 to 855
    std::uint32_t ioExternalData;   // 44  "extern"
    CGID_Input gid;                 // 48  "id_input"
    CGID_Par gidParameter;          // 52  "id_par"
    char reservedText56[80];        // 56
    EAction typeAction;             // 136 "action"
    ERefusal typeRefusal;           // 140 "refusal"
    std::uint32_t periodGeneration; // 144 "actiondeltatime"
    float deadbands;                // 148 "actiondeltavalue"
    float refusalDeltaValue;        // 152 "refusaldeltavalue"
    std::uint32_t refusalFrequency; // 156 "refusalfrequency"
    CValueEvent lastEvent;          // 160 "lastevent"
    std::uint16_t reserved174;      // 174
    std::uint32_t lockStream;       // 176 "lockstream"
    char options[512];              // 180 "params"
    float minValue;                 // 692 "min"
    float maxValue;                 // 696 "max"
    float offset;                   // 700 "offset"
    std::uint32_t base;             // 704 "base"
    char reservedText708[32];       // 708
    char extName[32];               // 740 "extname"
    char extType[32];               // 772 "exttype"
    char name[256];                 // 804 "name"
    char extAddress[256];           // 1060 "extaddr"
};
static_assert(sizeof(CDescribeOfInput) == 1316);

// Blink rule of a parameter by change of state.
struct CArrayEnableBlinkByChangeState {
    std::uint32_t words[2];
};
// An alert or blink stream enabling of a parameter.
struct CStreamEnable {
    std::uint32_t words[3];
};

// Kind 117: a parameter.
class DEVRUNTIME_API CDescribeOfParameter : public CDescribe {
public:
    // Parameter types (the type word).
    enum : std::uint32_t {
        TypeOutflow = 54,
        TypeAnalog = 56,
        TypeDiscrete = 57,
        TypeString = 71,
        TypeUntyped = 0xFFF2,
    };

    static CDescribeOfParameter* InitDescribe(CDescribe* record);

    const char* GetName() const { return name; }
    const char* GetShortName() const { return shortName; }
    const char* GetSourceInfo() const { return sourceInfo; }
    CGID_Folder GetIdFolder() const { return gidFolder; }
    void SetIdFolder(const CGID_Folder& folder) { gidFolder = folder; }
    // At most 255 and 59 characters; a null text empties the field.
    void SetName(const char* text);
    void SetShortName(const char* text);

    // The state of the event by the type: 56 the analog rule, 54 and 71 unchanged, any other type
    // the discrete rule. Only the code bits change. Answers the event.
    CValueEvent& DefineState(CValueEvent& e) const;
    CValueEvent& EventToValueState(CValueEvent& e) const { return DefineState(e); }
    // The old code scaling of analog parameters; other types leave the event as it is.
    CValueEvent& Old_EventToCode(CValueEvent& e) const;
    CValueEvent& Old_EventToValue(CValueEvent& e) const;

    // Whether the event texts print codes 3 and 7 as "no data" (initially 1). Process-wide.
    static int GetTranslateRefusal();
    static void SetTranslateRefusal(int on);

    // The placeholder record for a parameter that a lookup does not find; made at the library's
    // install, null before.
    static CDescribeOfParameter* sp_OutsideParameter;

    std::uint32_t reserved32;                      // 32
    std::uint32_t gidArchive;                      // 36  "id_archive"
    std::uint32_t reserved40;                      // 40
    CGID_Par gidDonor;                             // 44  "gid_donor"
    CGID_List gidListInput;                        // 48  "list_input"
    CGID_Input gidInput;                           // 56  "id_input" (an algorithm id with the algorithm list)
    std::uint32_t type;                            // 60  "typepar"
    CGID_Par gid;                                  // 64  "gid"
    CGID_Categ category;                           // 68  "categ"
    char shortName[60];                            // 72  "shortname"
    char reservedText132[16];                      // 132
    char units[16];                                // 148 "units"
    CGID_Par gidOutflow;                           // 164 "outflow"
    std::uint8_t reserved168[8];                   // 168
    union {                                        // 176 "analog", "logic", "stock", "string"
        CPropertyAnalogParameter propertyAnalog;
        CPropertyLogicParameter propertyLogic;
        CPropertyOutflowEventParameter propertyOutflow;
        CPropertyStringParameter propertyString;
    };
    CArrayEnableBlinkByChangeState ruleEnableBlink; // 400 "mapblink"
    CStreamEnable streamEnableAlert;               // 408 "enablealert"
    CStreamEnable streamEnableBlink;               // 420 "enableblink"
    char name[256];                                // 432 "name"
    CGID_Folder gidFolder;                         // 688 "folder"
    char sourceInfo[80];                           // 692 "info"
    CValueEvent lastEvent;                         // 772 "lastevent"
    std::uint16_t reserved786;                     // 786
};
static_assert(sizeof(CDescribeOfParameter) == 788);

// Kind 862: a parameter folder.
class DEVRUNTIME_API CDescribeOfFolder : public CDescribe {
public:
    static CDescribeOfFolder* InitDescribe(CDescribe* record);

    std::uint32_t reserved32; // 32
    CGID_Folder gidParent;    // 36 "gidparent"
    CGID_Folder gid;          // 40 "gid"
    char name[512];           // 44 "chrName"
};
static_assert(sizeof(CDescribeOfFolder) == 556);

// Kind 106: a history archive.
class DEVRUNTIME_API CDescribeOfArchive : public CDescribe {
public:
    static CDescribeOfArchive* InitDescribe(CDescribe* record);

    std::uint32_t reserved32;               // 32
    std::uint32_t gid;                      // 36  "gid"
    std::uint8_t reserved40[16];            // 40
    char name[60];                          // 56  "name"
    std::uint32_t signal;                   // 116 "signal"
    std::uint32_t cashBeforeSignal;         // 120 "cashbeforesignal"
    std::uint32_t minCashAfterSignal;       // 124 "mincashaftersignal"
    std::uint32_t maxCashAfterSignal;       // 128 "maxcashaftersignal"
    std::uint32_t periodSaveDuplicateEvent; // 132 "perioddublicate"
    std::uint32_t eventPerRecord;           // 136 "eventperrecord"
    std::uint32_t durationStore;            // 140 "daysfororig": days the primary copies are kept
    std::uint32_t daysForCopy;              // 144 "daysforcopy"
};
static_assert(sizeof(CDescribeOfArchive) == 148);

// Kind 109: an algorithm.
class DEVRUNTIME_API CDescribeOfAlgorithm : public CDescribe {
public:
    static CDescribeOfAlgorithm* InitDescribe(CDescribe* record);

    CGID_Par gidDiagParameter; // 32
    char name[128];            // 36
    char note[256];            // 164
    char fileName[256];        // 420
    char options[256];         // 676
};
static_assert(sizeof(CDescribeOfAlgorithm) == 932);

// Kind 119: a user group.
class DEVRUNTIME_API CDescribeOfGroupUser : public CDescribe {
public:
    static CDescribeOfGroupUser* InitDescribe(CDescribe* record);

    std::uint32_t reserved32; // 32
    CGID_GroupUser gid;       // 36
    char name[80];            // 40
};
static_assert(sizeof(CDescribeOfGroupUser) == 120);

// Kinds 110 to 113: the categories of the four levels share one layout.
class DEVRUNTIME_API CDescribeOfCategory : public CDescribe {
public:
    static CDescribeOfCategory* InitDescribe(CDescribe* record);

    std::uint32_t reserved32; // 32
    std::uint32_t gid;        // 36
    std::uint32_t reserved40; // 40
    char name[80];            // 44
};
static_assert(sizeof(CDescribeOfCategory) == 124);

class DEVRUNTIME_API CDescribeOfCategory1 : public CDescribeOfCategory {
public:
    static CDescribeOfCategory1* InitDescribe(CDescribe* record);
};
class DEVRUNTIME_API CDescribeOfCategory2 : public CDescribeOfCategory {
public:
    static CDescribeOfCategory2* InitDescribe(CDescribe* record);
};
class DEVRUNTIME_API CDescribeOfCategory3 : public CDescribeOfCategory {
public:
    static CDescribeOfCategory3* InitDescribe(CDescribe* record);
};
static_assert(sizeof(CDescribeOfCategory1) == 124 && sizeof(CDescribeOfCategory2) == 124 &&
              sizeof(CDescribeOfCategory3) == 124);

#pragma pack(pop)

namespace runtime {
// Where CDescribeOfStation::GetRealIPAddress looks an address text up: the value under that key
// in the solution's alias list, empty when there is none. The project environment installs its
// lookup here; until it does, no alias is known.
using StationAliasLookup = CString (*)(const char* key);
DEVRUNTIME_API void setStationAliasLookup(StationAliasLookup lookup);
} // namespace runtime
