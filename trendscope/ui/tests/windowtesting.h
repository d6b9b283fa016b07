#pragma once
// What the tests of the oscilloscope's windows share: parameter records in the in-memory store,
// the space of sets in a folder of the test's own, and a device for the windows under test.
#include "core/plugin/tests/valuetesting.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"
#include "trendscope/ui/mainwindow.h"
#include "trendscope/ui/phspace.h"

#include <cstdint>
#include <utility>

namespace trendscope::windowtest {

// A parameter record of the test's station, number `number`: enabled, and an analog one shown
// from 0 to 100.
inline void addRecord(std::uint16_t number, std::uint32_t type, const char* name)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(image);
    p->gid = CGID_Par(valuetesting::kStation, number);
    p->type = type;
    p->status |= CDescribe::StatusEnableWork;
    p->SetName(name);
    if (type == CDescribeOfParameter::TypeAnalog) {
        p->propertyAnalog.minViewport = 0;
        p->propertyAnalog.maxViewport = 100;
    }
    inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
    CDescribe::ReleaseDescribe(image);
}

// Where the oscilloscope keeps its sets: the folder "oscilloscope", packed sets "*.oscx".
inline phm::SpaceCreateContext setSpaceContext()
{
    phm::SpaceCreateContext c;
    c.storageFolderName = QStringLiteral("oscilloscope");
    c.storageSuffix = QStringLiteral("oscx");
    return c;
}

// The oscilloscope's space of sets below `folder` instead of the station's project.
class SetSpace : public PhSpace {
public:
    explicit SetSpace(const QString& folder) : PhSpace(setSpaceContext(), nullptr), m_folder(folder) {}
    QString projectFolder() const override { return m_folder; }

private:
    QString m_folder;
};

// The device of a window under test: its space, and the registry key its settings go to.
class TestDevice : public ScopeDevice {
public:
    TestDevice(PhSpace* space, QString regEntry) : m_space(space), m_regEntry(std::move(regEntry)) {}
    PhSpace* space() const override { return m_space; }
    QString deviceRegEntry() const override { return m_regEntry; }
    GID_Device deviceGid() const override { return GID_Device(); }

private:
    PhSpace* m_space;
    QString m_regEntry;
};

} // namespace trendscope::windowtest
