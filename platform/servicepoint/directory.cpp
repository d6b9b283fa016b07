#include "platform/servicepoint/directory.h"

#include <algorithm>

namespace servicepoint {

Directory& Directory::instance()
{
    static Directory directory;
    return directory;
}

void Directory::add(DirectoryEntry* entry)
{
    std::lock_guard l(m_mutex);
    m_entries.push_back(entry);
}

void Directory::remove(DirectoryEntry* entry)
{
    std::lock_guard l(m_mutex);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
}

std::vector<std::shared_ptr<Channel>> Directory::find(const std::string& hostKey, std::string_view service) const
{
    std::vector<std::shared_ptr<Channel>> out;
    std::lock_guard l(m_mutex);
    for (const DirectoryEntry* e : m_entries)
        if (e->answersTo(hostKey))
            e->channelsFor(service, out);
    return out;
}

bool Directory::configServerPresent() const
{
    std::lock_guard l(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [](const DirectoryEntry* e) { return e->isConfigServer(); });
}

std::string Directory::statusText() const
{
    std::string out;
    std::lock_guard l(m_mutex);
    for (const DirectoryEntry* e : m_entries)
        out += e->statusText();
    return out;
}

} // namespace servicepoint
