#pragma once
// Export attribute of Clipboard.so (built with hidden visibility, like every library but Platform).
#define CLIPBOARD_API __attribute__((visibility("default")))
