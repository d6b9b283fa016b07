#pragma once
// The connection objects of connection records (kind 104): the listener of this station's server
// (class 6) and the server registration link to a far server (class 8). The record store makes
// them when a connection record's runtime object is created and drives them through its seam
// (store/storehooks.h, CStoreConnectionObject, answered under id 0):
//   SetRecord(record)  the object keeps the record with one reference (its link record);
//   MarkStarted        ready to start (Init, state 0 -> 1);
//   Start(word)        starts the thread (Open, state 1 -> 2); 1 when it runs;
//   Stop(word)         posts the stop message to the thread's window and, unless word is 0, waits
//                      for the thread; 1 when it has stopped or was not running;
//   End, CloseConnection  stop with waiting, then the object is ended (Shutdown, state 0).
// The threads of a link write their connection record (and read and change the lists they mirror)
// under the store lock: whoever stops a link asks with Stop(0), waits for its end (1039 to the
// main window, or Stop(0) answering 1) and only then closes it under the store lock.
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/netthread.h"
#include "dataserver/store/storehooks.h"
#include "runtime/records/describe.h"

class DATANEXUS_API CNetConnectionThread : public CNetThread<CStoreConnectionObject> {
public:
    int MarkStarted() override { return GetState() == 1 ? 1 : Init(); }
    int Start(int) override { return GetState() == 2 ? 1 : Open(); }
    int Stop(int word) override { return Close(word); }
    int End() override
    {
        if (GetState() == 2 && !Close(1))
            return 0;
        if (GetState() != 0)
            Shutdown();
        return 1;
    }
    int CloseConnection() override { return End(); }
    int SetRecord(CDescribe* record) override
    {
        if (!record || record->typeDescribe != IDI_EDescribeOfComputer)
            return 0;
        TakeRecord(std::make_shared<CLinkRecord>(static_cast<CDescribeOfComputer*>(record), false));
        return 1;
    }
    // The same with a link record the caller made (tests, records outside the store).
    virtual void TakeRecord(LinkRecordPtr record) = 0;

protected:
    CNetConnectionThread(int priority, DWORD closeLimit) : CNetThread(priority, closeLimit) {}
};
