#pragma once
// The driver tests' hold on the records they seed on the in-memory data server (kindsfixture.h):
// a complex's, module's or input's record by its identifier, and a change of one made as the data
// server makes it (the driver objects bound to the record hear of it).
//
// DriverFixture<Complex> is the fixture of a driver's own tests: its objects live on the test's
// thread, which serves them as the device thread would, under a root trace page named after the
// driver (iodrivers::driverName, which the test program defines), with the in-memory data server
// behind the runtime's creators. It seeds complex 1 (bound to device 3/7), its modules and their
// inputs, each enabled, and makes the driver's complex of that record.
#include "core/lists/tests/kindsfixture.h"
#include "core/model/describecomplex.h"
#include "core/plugin/tests/pagerecorder.h"
#include "iodrivers/core/iodriverentry.h"
#include "tests/support/dataserverdouble.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drivertest {

constexpr std::uint32_t kEnable = CDescribe::StatusEnableWork;

inline CDescribe* find(const CGID_Input& id) { return inmemory::store().find(inmemory::ObjectKind::Input, id.AsValue()); }

inline void edit(const CGID_Input& id, const std::function<void(CDescribe&)>& f)
{
    CDescribe* r = find(id);
    ASSERT_NE(r, nullptr);
    inmemory::store().change(r->gidListOwner, r->idRecord, f);
}

// Whether a line of any recorded trace page holds `part`.
inline bool traced(const QString& part) { return pagerecorder::anyLineContains(part); }
inline bool traced(const char* part) { return traced(QString::fromUtf8(part)); }

// The program's application object, made on first use under the name `program` (the first name
// given stays).
inline QCoreApplication& application(const char* program)
{
    static std::string name = program;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// An input of a table of cases: its kind (851 analog input, 852 discrete input, 853 analog output,
// 854 discrete output), external type and address.
struct InputPlan {
    int kind;
    const char* type;
    const char* address;
};

template <class Complex>
class DriverFixture : public kindstest::KindsTest {
protected:
    explicit DriverFixture(const char* program) : m_program(program) {}

    void SetUp() override
    {
        application(m_program);
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        pagerecorder::clear();
        m_root = ulvo::TracePagePtr(ulvo::Tracer::createRootPage(
            1000, QStringLiteral("device: ") + QString::fromLatin1(iodrivers::driverName()), nullptr));
    }
    // The complex first, then the root page, then the data server.
    void TearDown() override
    {
        m_complex.reset();
        m_root.reset();
        KindsTest::TearDown();
    }

    // Complex 1 bound to device 3/7, with its option string, enabled.
    static void seedComplex(const char* name, const char* options)
    {
        addComplex(1, name, CGID_IUDevice(3, 7));
        edit(CGID_Input(1, 0xFF, 0xFFFF), [&](CDescribe& d) {
            auto& r = static_cast<CDescribeOfComplex&>(d);
            std::strncpy(r.options, options, sizeof r.options - 1);
            r.status |= kEnable;
        });
    }
    // Module `m` of complex 1, filled by `fill`, enabled.
    static void seedModule(std::uint8_t m, const char* name, const std::function<void(CDescribeOfModul&)>& fill)
    {
        addModule(1, m, name);
        edit(CGID_Input(1, m, 0xFFFF), [&](CDescribe& d) {
            auto& r = static_cast<CDescribeOfModul&>(d);
            fill(r);
            r.status |= kEnable;
        });
    }
    // Module `m`'s option string.
    static void seedModule(std::uint8_t m, const char* name, const char* options)
    {
        seedModule(m, name, [&](CDescribeOfModul& r) { std::snprintf(r.options, sizeof r.options, "%s", options); });
    }
    // Input `n` of module `m` of complex 1, of type `kind`, filled by `fill`, enabled.
    static void seedInput(std::uint8_t m, std::uint16_t n, const char* name, EInterface kind,
                          const std::function<void(CDescribeOfInput&)>& fill)
    {
        addInput(1, m, n, name, kind);
        edit(CGID_Input(1, m, n), [&](CDescribe& d) {
            auto& r = static_cast<CDescribeOfInput&>(d);
            fill(r);
            r.status |= kEnable;
        });
    }

    // Inputs 1, 2, ... of module `m`, each named `name`, as `plans` give them, each sent at every
    // change (generation period 1, no dead band).
    static void seedInputs(std::uint8_t m, const char* name, const std::vector<InputPlan>& plans)
    {
        std::uint16_t n = 1;
        for (const InputPlan& plan : plans)
            seedInput(m, n++, name, EInterface(plan.kind), [&](CDescribeOfInput& r) {
                std::strncpy(r.extType, plan.type, sizeof r.extType - 1);
                r.SetExtAddress(plan.address);
                r.periodGeneration = 1;
                r.deadbands = 0;
            });
    }
    // No complex object, and no complex record left for the next one.
    void dropComplexes()
    {
        m_complex.reset();
        for (CDescribe* r : inmemory::store().records(CGID_List(CGID_List::GID_ListOfComplex)))
            inmemory::store().remove(CGID_List(CGID_List::GID_ListOfComplex), r->idRecord);
    }
    // The complex's module `m` (from 0) and its input `i`, as the driver's classes; null when
    // there is none.
    template <class Module>
    Module* moduleAt(int m) const
    {
        return m_complex && m < m_complex->modules().count() ? static_cast<Module*>(m_complex->modules().objects()[m])
                                                             : nullptr;
    }
    template <class Module, class Input>
    Input* inputAt(int m, int i) const
    {
        Module* module = moduleAt<Module>(m);
        return module && i < module->inputList()->count() ? static_cast<Input*>(module->inputList()->objects()[i])
                                                          : nullptr;
    }

    // The driver's complex of record 1, made and created as the driver's device makes it.
    Complex* makeComplex()
    {
        m_complex = std::make_unique<Complex>(DescribeComplex(find(CGID_Input(1, 0xFF, 0xFFFF))), m_root);
        m_complex->create();
        return m_complex.get();
    }

    ulvo::TracePagePtr m_root;
    std::unique_ptr<Complex> m_complex;

private:
    const char* m_program;
};

} // namespace drivertest
