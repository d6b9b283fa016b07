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
