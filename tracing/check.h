#pragma once
// Internal consistency checks of the tracing library: a broken invariant (never a caller's
// input) stops the process, naming the condition, the file and the line.
#include <QtGlobal>

#define TRACEULVO_CHECK(condition)                                                               \
    do {                                                                                         \
        if (!(condition))                                                                        \
            qFatal("Consistency check failed: \"%s\" (file: %s line: %d)", #condition, __FILE__, \
                   __LINE__);                                                                    \
    } while (false)
