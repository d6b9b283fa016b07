#pragma once
// The repository of models around a repository operation. The repository is a folder mounted
// outside the suite (a setting of the model space); the suite maps no share and takes no drive
// letter: Connect only checks that the folder is there and answers it as the local name. The
// account settings are kept for the mount's owner and are not used here.
//
//   ShareDriveMapping mapping(repositoryPath);
//   if (!mapping.Connect(user, password))
//       return;                        // reported; the operation is skipped
//   ... files under mapping.LocalName() ...
#include "modelspace_mfc/generation.h"
#include "platform/mfc/cstring.h"

PHM_BEGIN_GENERATION

class PHM_API ShareDriveMapping {
public:
    // `remoteName`: the repository folder (Windows-1251, either path form).
    explicit ShareDriveMapping(const CString& remoteName);
    ~ShareDriveMapping();
    ShareDriveMapping(const ShareDriveMapping&) = delete;
    ShareDriveMapping& operator=(const ShareDriveMapping&) = delete;

    // Answers whether the repository folder can be reached; a missing one is reported once
    // (ReportApiError, target 6). An empty remote name answers false without a report.
    bool Connect(const CString& userName, const CString& password);
    bool IsConnected() const { return m_connected; }
    const CString& RemoteName() const { return m_remote; }
    // The folder to reach the models through (empty before a successful Connect).
    const CString& LocalName() const { return m_local; }

private:
    bool m_connected = false;
    CString m_remote;
    CString m_local;
};

// The name the space's repository operations use for the same object.
using NetworkDriveConnection = ShareDriveMapping;

PHM_END_GENERATION
