#pragma once
// The driver of a parameter at the data server, for the model spaces' tests on the server's
// runtime: attached to the parameter's node, it hears the commands the server passes on to the
// parameter's proxies (a lock is one) and answers them.
//
//   DriverProxy* driver = DriverProxy::Make();
//   driver->Attach(tree->FindParameterNode(record->gid.AsValue()));
//   ... driver->commands ...
//   driver->Detach(1);
//   driver->ReleaseObject();
#include "dataserver/net/proxyparameter.h"

#include <vector>

class DriverProxy final : public CProxyParameterBase {
public:
    int OnEvent(const CValueEvent&, CProxyParameterBase*, int) override { return 1; }
    int OnVector(const CVectorEvent*, CProxyParameterBase*, int) override { return 1; }
    void ConnectNotify(CDescribe*) override {}
    void DisconnectNotify(void*, CDescribe*) override {}
    void UpdateProperty(CDescribe*, CInterParameter*) override {}
    void BlinkNotify(const CValueEvent&, CProxyParameterBase*) override {}
    int OnCommand(DWORD word, CProxyParameterBase*) override
    {
        commands.push_back(word);
        return 1;
    }
    int ChangeMode(int, int) override { return 1; }
    int GetKind() override { return kProxyFarNetwork + 1; } // routes nothing upstream
    bool AcceptsFrom(CProxyParameterBase*) override { return true; }
    void PostState(int, const CValueEvent&) override {}
    void PostEvent(int, const CValueEvent&) override {}
    void PostVector(int, const CVectorEvent*) override {}

    static DriverProxy* Make()
    {
        ProxyHeap().Create();
        auto* p = new (ProxyHeap()) DriverProxy();
        p->AddRef();
        return p;
    }
    std::vector<DWORD> commands;
};
