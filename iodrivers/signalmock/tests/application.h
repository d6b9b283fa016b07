#pragma once
// The application object of the simulator's test programs: one QApplication, made before the
// first test and deleted after the last one, before the process exits, as a program's main()
// ends its own.
//
// Why not a function-local static: Qt keeps the GUI thread's own objects (the animation timer
// that the window's style animations start, the font cache, FreeType's faces) in thread storage,
// and the application deletes them when it goes, through destructors registered in slots that
// Qt makes on first use as statics of its own. Those came after an application made in a static,
// so at exit they are destroyed before it: the application then finds the slots gone ("exited
// after QThreadStorage destroyed") and leaves those objects behind, unreachable.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace signalmocktest {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    // QApplication keeps references to these for its whole life.
    int m_argc = 1;
    char m_name[32] = "signalmock_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

// Registered before main() runs; gtest owns the environment.
inline ::testing::Environment* const g_application = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace signalmocktest
