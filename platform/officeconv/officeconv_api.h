#pragma once
// Export attribute of OfficeConv.so (built with hidden visibility).
#define OFFICECONV_API __attribute__((visibility("default")))
