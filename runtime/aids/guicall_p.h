#pragma once
// Work for the GUI thread (the thread of the QApplication) from a device thread. Not API of the
// suite: exported for the threaded viewers built on DeviceAids (their dialogs and clipboard).
#include "runtime/aids/deviceaids_api.h"

#include <functional>

namespace deviceaids::detail {

// A QApplication exists (widgets can be shown).
DEVICEAIDS_API bool hasWidgetApplication();
// A QApplication exists and this is its thread.
DEVICEAIDS_API bool isGuiThread();
// Queues `work` for the GUI thread; dropped when there is no application (or it goes first).
DEVICEAIDS_API void postToGui(std::function<void()> work);
// Runs `work` on the GUI thread and waits for it: directly on the GUI thread, else through a
// queued call while the calling thread serves its own messages, posted ones included, as a modal
// loop does. A quit message that arrives meanwhile queues `cancel` to the GUI thread (which
// should end the work soon) and is posted again once the wait is over. False when the work could
// not run (no application, or the application went before it ran).
DEVICEAIDS_API bool runOnGuiModal(std::function<void()> work, std::function<void()> cancel);

} // namespace deviceaids::detail
