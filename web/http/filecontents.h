#pragma once
// The contents of the small files the server answers with (its pages, scripts, styles), kept in
// memory between requests: reading a page opened, examined, read and closed the file for every
// request, with allocations of Qt's file engine for each step, while one stat tells whether the
// file is still the one read before.
//
// Why it is sound: a kept copy is given only while the file's identity and stamps (device, inode,
// size, modification and status-change times to the nanosecond) are those the copy was read with;
// any write, replacement, rename over it, truncation or change of its mode changes one of them.
// The kernel stamps files with a coarse clock, so two writes within one tick of it may leave the
// same stamps: a file whose status changed less than two seconds before it was read is read again
// at every request until it has been left alone that long.
//
// What is kept: regular files of at most kMaxKeptSize bytes, at most kMaxKeptFiles of them (past
// that the copies are dropped and kept afresh). Qt resources (":/..."), empty files (a file of a
// kernel's pseudo file system reads more than its size says) and anything else are the caller's
// to read as before.
//
// Threads: any; a shared lock guards the copies while one is looked up or kept; files are examined
// and read outside it.
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QString>

namespace webfiles {

constexpr qint64 kMaxKeptSize = 65536;
constexpr int kMaxKeptFiles = 256;

enum class Found {
    Missing,    // no such file, or a folder: nothing to answer
    Unreadable, // it exists but cannot be opened for reading
    Whole,      // `bytes` holds the whole file
    Elsewhere,  // not a file kept here: the caller reads it itself
};

// The file `fileName` as it is now.
HTTPGATE_API Found smallFile(const QString& fileName, QByteArray& bytes);

// Counters for tests: answers from a kept copy, and reads of a file.
struct Counts {
    unsigned long long kept = 0;
    unsigned long long read = 0;
};
HTTPGATE_API Counts counts();

} // namespace webfiles
