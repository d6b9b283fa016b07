#pragma once
// The routers of this process, by the names they answer to: a message for a service attached in
// this process goes straight into its channel.
#include "platform/servicepoint/channel.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace servicepoint {

class DirectoryEntry {
public:
    virtual bool answersTo(const std::string& hostKey) const = 0;
    // Appends the open channels attached under `service`.
    virtual void channelsFor(std::string_view service, std::vector<std::shared_ptr<Channel>>& out) const = 0;
    virtual bool isConfigServer() const = 0;
    virtual std::string statusText() const = 0;

protected:
    ~DirectoryEntry() = default;
};

class Directory {
public:
    static Directory& instance();

    void add(DirectoryEntry* entry);
    void remove(DirectoryEntry* entry);
    // The channels of `service` on the routers that answer to the host.
    std::vector<std::shared_ptr<Channel>> find(const std::string& hostKey, std::string_view service) const;
    // A router of this process is the configuration server's.
    bool configServerPresent() const;
    // The status texts of every router of this process, one after the other.
    std::string statusText() const;

private:
    mutable std::mutex m_mutex;
    std::vector<DirectoryEntry*> m_entries;
};

} // namespace servicepoint
