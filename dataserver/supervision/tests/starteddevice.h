#pragma once
// The supervisor's tests on the record store: a store whose station may run devices, with one
// device record the supervisor is to start.
#include "dataserver/store/tests/storefixture.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace supervisiontest {

class StartedDeviceTest : public storetest::StoreTest {
protected:
    // Opens the store, lets `station` run devices of access level 0, adds one system-service
    // device record of `component` marked as started, and closes the store again; the device's
    // identifier (0, and the test failed, when the store did not take the record).
    DWORD AddStartedDevice(unsigned station, const char* component)
    {
        Open();
        for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation())) {
            auto* record = static_cast<CDescribeOfStation*>(r);
            if (record->gid != station)
                continue;
            CInterListItem* stations = List(CGID_List::GetGID_ListOfStation());
            stations->Lock();
            record->levelAccess = static_cast<ERTLevelAccess>(3);
            stations->CommitRecord(r, 1);
            stations->Unlock();
        }
        storetest::Image d(IDI_EDescribeOfIUDevice);
        CDescribe* rec = Add(CGID_List::GetGID_ListOfIUDevice(), d.record);
        EXPECT_NE(rec, nullptr);
        DWORD id = 0;
        if (rec) {
            auto* device = static_cast<CDescribeOfIUDevice*>(rec);
            CInterListItem* devices = List(CGID_List::GetGID_ListOfIUDevice());
            devices->Lock();
            device->permission.SetAll();
            device->permission.SetNegative(false);
            std::snprintf(device->name, sizeof device->name, "device");
            std::snprintf(device->nameDevice, sizeof device->nameDevice, "%s", component);
            device->type = static_cast<ETypeIUDevice>(0); // a system service
            device->levelAccess = static_cast<ERTLevelAccess>(0);
            device->isEnableExecute = 1;
            device->dequeExecute = 1;
            device->status |= CDescribe::StatusEnableWork;
            const std::uint16_t started = 1; // the supervisor's started mark
            std::memcpy(reinterpret_cast<char*>(device) + 120, &started, 2);
            devices->CommitRecord(rec, 1);
            devices->Unlock();
            id = device->gid.AsValue();
        }
        Close();
        return id;
    }
};

} // namespace supervisiontest
