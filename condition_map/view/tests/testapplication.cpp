// The application object of the condition map's view tests: one QApplication made before the
// first test and deleted after the last (text drawing needs the application's fonts). The
// screenshot tests ask for an X server of their own (ULVO_TEST_XVFB) before it exists.
#include "tests/support/xvfb.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        testsupport::startXvfbWhenAsked();
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[32] = "condition_map_view_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

::testing::Environment* const g_application = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
