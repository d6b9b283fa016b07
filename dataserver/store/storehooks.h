#pragma once
// The seams between the record store and the rest of the data server. The store calls these
// narrow interfaces; the runtime tree and the station network implement them (and register their
// classes in the class table, net/classtable.h). Without them the store still works: no runtime
// objects, no connection threads, no registry of runtime objects.
//
//   CStoreRuntimeObject   the runtime object of a record (records as parameters, classes 59-63,
//                         67, 70; the state translators of parameters, classes 54, 56, 57, 71),
//                         asked for under kIdStoreRuntimeObject. The runtime part's objects are
//                         CInterParameter (id 500, net/interparameter.h), another interface: they
//                         refuse this id, and the runtime tree's loader makes and opens them.
//   CStoreConnectionObject the connection object of a connection record (classes 6 and 8, the
//                         listener thread and the server registration thread). Answers id 0 with
//                         itself as CStoreConnectionObject*.
//   IStoreRegistry        the registry of runtime objects (the runtime-object tree): the store binds
//                         each new parameter record and attaches each new folder record to it.
//   CStoreHooks           the store's policy words and the collection of reasons why it cannot
//                         start.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/inter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CDescribe;

// Never the parameter runtime's id 500: an object answered under it is a CInterParameter, and
// calling it as a CStoreRuntimeObject would call the wrong functions.
constexpr int kIdStoreRuntimeObject = 560;

class DATANEXUS_API CStoreRuntimeObject : public CInter {
public:
    // 0 when the object cannot serve the record (the store then calls CreateObject).
    virtual int OpenObject(CDescribe* record) = 0;
    virtual int CreateObject(CDescribe* record) = 0;
    virtual int CloseObject(int mode) = 0;
    virtual int IsOpen() = 0;
    // The record changed (a commit of its list); called with 0.
    virtual int RecordChanged(int arg) = 0;
};

class DATANEXUS_API CStoreConnectionObject : public CInterObj {
public:
    virtual int MarkStarted() = 0;
    virtual int Start(int word) = 0;
    // Asks the connection's thread to stop; with a word other than 0 waits for it. 1 when stopped
    // or not running.
    virtual int Stop(int word) = 0;
    virtual int End() = 0;
    // The object keeps one reference to the record.
    virtual int SetRecord(CDescribe* record) = 0;
    // Stops and waits, then marks the object closed.
    virtual int CloseConnection() = 0;
};

class IStoreRegistry {
public:
    virtual void BindParameterRecord(std::uint32_t id, CDescribe* record) = 0;
    virtual void AttachFolderList(std::int32_t number, CDescribe* record) = 0;

protected:
    ~IStoreRegistry() = default;
};

class DATANEXUS_API CStoreHooks {
public:
    // The registry of runtime objects, or null (set by the runtime part; the store only calls it).
    std::atomic<IStoreRegistry*> registry{nullptr};
    // Whether the open of the parameter list may delete what the erase options reject (the
    // data-server window's flag: set when the project's erase text is not empty and holds no
    // "<disable>"). The store sets it from the project when it opens.
    std::atomic<bool> eraseEnabled{false};

    // A reason why the store cannot start (a file that exists but cannot be opened, a damaged
    // list); the store root collects them while it opens.
    void ReportFatal(const std::string& reason);
    std::vector<std::string> TakeFatal();

    // For the crash test: the process kills itself at the n-th step of making record files from
    // now on (each file made counts two steps: opened empty, then filled with its records), 0
    // never. A record file calls CreationStep after each step.
    void SetTestKillAtCreationStep(unsigned step) { m_killAtStep = step; }
    void CreationStep();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_fatal;
    std::atomic<unsigned> m_killAtStep{0};
};

DATANEXUS_API CStoreHooks& StoreHooks();
