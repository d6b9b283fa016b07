#pragma once
// Export attributes of EventVault.so. The library is built with hidden visibility: EVENTVAULT_API
// marks its interface (the vault classes, the segment, the service entry); EVENTVAULT_PRIVATE_API
// marks internals that only the library's own tests reach (record files, pools). Nothing outside
// the tests may use the second kind: it is not part of the interface and may change.
#define EVENTVAULT_API __attribute__((visibility("default")))
#define EVENTVAULT_PRIVATE_API __attribute__((visibility("default")))
