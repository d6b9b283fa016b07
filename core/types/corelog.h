#pragma once
// How the core library reports: a failure is answered by the result together with one critical
// line of Qt's message log, whose text ends with where it happened:
//   <words> (file: <source file> line: <line> func: <function> )
// A broken precondition of a caller stops the process with the same tail; these checks stay
// active in every build.
//
//   ulvoCritical("IoExternalData::sizeofType") << "Unsupport type" << name;
//   ULVO_ASSERT(!path.isEmpty(), "extractSubDirectory");
#include <QDebug>
#include <QMessageLogger>

namespace ulvo::log {

// The file name of a source path (__FILE__ holds the whole path).
constexpr const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// One log line at a level: the words streamed into it, then the location tail when it goes out
// of scope.
template <QtMsgType Level>
class LevelLine {
public:
    LevelLine(const char* file, int line, const char* func)
        : debug_(Level == QtWarningMsg ? QMessageLogger(file, line, func).warning()
                                       : QMessageLogger(file, line, func).critical()),
          file_(file), line_(line), func_(func)
    {
    }
    ~LevelLine() { debug_ << "(file:" << baseName(file_) << "line:" << line_ << "func:" << func_ << ")"; }
    LevelLine(const LevelLine&) = delete;
    LevelLine& operator=(const LevelLine&) = delete;

    template <typename T>
    LevelLine& operator<<(const T& value)
    {
        debug_ << value;
        return *this;
    }

private:
    QDebug debug_;
    const char* file_;
    int line_;
    const char* func_;
};

using CriticalLine = LevelLine<QtCriticalMsg>;
using WarningLine = LevelLine<QtWarningMsg>;

[[noreturn]] inline void failedAssertion(const char* condition, const char* file, int line, const char* func)
{
    QMessageLogger(file, line, func).fatal("%s (file: %s line: %d func: %s )", condition, baseName(file), line, func);
}

} // namespace ulvo::log

#define ulvoCritical(func) ::ulvo::log::CriticalLine(__FILE__, __LINE__, func)
#define ulvoWarning(func) ::ulvo::log::WarningLine(__FILE__, __LINE__, func)

#define ULVO_ASSERT(condition, func)                                                 \
    do {                                                                             \
        if (!(condition))                                                            \
            ::ulvo::log::failedAssertion(#condition, __FILE__, __LINE__, func);      \
    } while (false)
