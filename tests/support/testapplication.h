#pragma once
// The one QApplication of a GUI test program, in the two forms the tests use. Both start an X
// server of the test's own first when the test asks for one (ULVO_TEST_XVFB), since the platform
// is chosen when the application is made.
//
//   // one object per program, made on first use and kept to the end of the process (with the
//   // tests' fixed font, or the platform's font with the program's name as application name):
//   QApplication* app() { return testsupport::application("sheetloader-window-test"); }
//   QApplication& application() { return *testsupport::namedApplication("widgets_tests"); }
//
//   // made before the first test and deleted after the last, as a program's main() ends its own:
//   ::testing::Environment* const g_application =
//       ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("explorer_shell_tests"));
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testsupport {

namespace detail {

// The program's application, made by the first call under the first call's `name` (after the
// test's own X server when it asks for one), then `setup`. Never destroyed: fonts and screens
// that Qt caches in statics and thread storage outlive any scope.
template <class Setup>
QApplication* applicationOnce(const char* name, Setup setup)
{
    static std::string program = name;
    static int argc = 1;
    static char* argv[] = {program.data(), nullptr};
    static QApplication* instance = [&] {
        startXvfbWhenAsked();
        auto* a = new QApplication(argc, argv);
        setup(program);
        return a;
    }();
    return instance;
}

} // namespace detail

// The program's application with the fixed font the tests' layouts and pictures are measured in.
inline QApplication* application(const char* name)
{
    return detail::applicationOnce(name, [](const std::string&) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
    });
}

// The same with the platform's default font, organisation "Ulvo" and `name` as the program's and
// the application's name (the settings the tests read are filed under them).
inline QApplication* namedApplication(const char* name)
{
    return detail::applicationOnce(name, [](const std::string& program) {
        QCoreApplication::setOrganizationName(QStringLiteral("Ulvo"));
        QCoreApplication::setApplicationName(QString::fromStdString(program));
    });
}

// An application made before the first test and deleted after the last (Qt's thread storage of
// the GUI thread, made by Qt's own statics, outlives it); the platform's default font.
class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(const char* name) : m_name(name) {}

    void SetUp() override
    {
        startXvfbWhenAsked();
        m_argv[0] = m_name.data();
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_application;
};

} // namespace testsupport
