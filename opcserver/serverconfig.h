#pragma once
// The OPC DA server's own settings file: "<program>.cfg" (libconfig, UTF-8 texts) below the
// application-data root (ULVO_APPDATA; by default the program's folder). It holds the format
// version, the time it was made and the path of the project the server serves. Opening creates a
// missing file and mends a wrong version or a missing group in memory; saving replaces the file
// whole (a crash during a save leaves the old file).
#include <QString>

#include <memory>

namespace libconfig {
class Config;
}

class ServerConfig {
public:
    ServerConfig();
    ~ServerConfig();
    ServerConfig(const ServerConfig&) = delete;
    ServerConfig& operator=(const ServerConfig&) = delete;

    static QString fileName();
    bool open();
    bool save();

    QString pathProject() const;
    void setPathProject(const QString& path);
    QString version() const;

private:
    std::unique_ptr<libconfig::Config> m_config;
};
