#pragma once
// Export attribute of ExcelAutomation.so (built with hidden visibility).
#define EXCELAUTO_API __attribute__((visibility("default")))
