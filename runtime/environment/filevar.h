#pragma once
// Named byte values kept as files, one file per value, in a topic folder below the project's
// folder of the common application data (GetAllUserFolderApplicationData). A file holds exactly
// the value's bytes.
//
// A value is written to a temporary file beside it and renamed over the old one, so a reader
// sees the old value or the new one, never a part, and a crash never leaves an empty value.
// Value names must be safe name parts (project::IsSafeNamePart): a name with a separator or
// "..", or a longer one, is refused.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

class DEVRUNTIME_API CFileVar {
public:
    // The topic folder becomes GetAllUserFolderApplicationData(topic, create); on failure it is
    // emptied. Answers that function's result.
    int SelectTopic(const char* topic, int create);
    // Writes the value; nonzero when all bytes were written. Without a topic answers 0; a
    // refused name or a failed write is reported to both trace pages.
    int Set(const char* name, const void* data, DWORD size);
    // Nonzero only when exactly `size` bytes were read into the buffer. No report.
    int Get(const char* name, void* buffer, DWORD size);
    // Reads at most `*size` bytes; answers the number read (also put into `*size`), 0 on failure.
    DWORD Get(const char* name, void* buffer, DWORD* size);
    // The topic folder; empty until a topic is selected.
    const CString& GetTopicFolder() const { return m_TopicFolder; }

private:
    CString m_TopicFolder;
};
