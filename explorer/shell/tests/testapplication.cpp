// The application object of the explorer shell's test programs: one QApplication made before the
// first test and deleted after the last, as a program's main() ends its own (Qt's thread storage
// of the GUI thread, made by Qt's own statics, must outlive it).
#include "tests/support/xvfb.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The screenshot tests ask for an X server of their own before the application exists.
        testsupport::startXvfbWhenAsked();
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[32] = "explorer_shell_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

::testing::Environment* const g_application = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
