#pragma once
// The OPC DA server's program: its command line, the application object, the log file that every
// Qt message of every thread is written to, and the order of start and end.
//
// Log file: "OpcTagServer.log" in the folder "logs" below the log root (ULVO_LOG_DIR; by default
// the program's folder), one line a message in Windows-1251, lines of all threads written under
// one lock. A log above 100 MiB is cleared before the run writes its first line.
#include "tracing/itracepage.h"

#include <QApplication>
#include <QString>

#include <memory>

class ApplicationConfig;

namespace opcserver {

// The program's entry behind main: the command line, then the run. Always 0.
int main(int argc, char** argv);
// Everything from the message handler to the final clean-up.
int runApplication(int argc, char** argv);

QString logFilePath();
QString programFolder();
// Installed with qInstallMessageHandler.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
// The help text with the program path in it.
QString helpText(const QString& program);

inline constexpr qint64 kLogLimit = 104857600; // 100 MiB; a file of exactly this size stays

} // namespace opcserver

class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    bool loadApplicationConfig();
    int exec();

private:
    ulvo::TracePagePtr m_page;
    std::unique_ptr<ApplicationConfig> m_config;
    bool m_published = false;
};
