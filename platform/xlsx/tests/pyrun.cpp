/*
 * Runs a script as a child process from a freshly named file and returns its exit code with both
 * output streams, buffered until it ends.
 */
#include "platform/xlsx/tests/pyrun.h"

#include "tests/support/testenv.h"

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <fstream>
#include <sstream>

namespace xlsxtest {

std::string tempPath(const std::string& name)
{
    static std::atomic<int> n{0};
    // The counter keeps repeated names apart: "a.xlsx" gives "1-a.xlsx", then "2-a.xlsx". With
    // "kept/old.xlsx" the number lands on the folder, which the caller must create.
    return testenv::root() + "/" + std::to_string(++n) + "-" + name;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

PyResult python(const std::string& script, const std::vector<std::string>& args)
{
    const std::string file = tempPath("script.py");
    writeFile(file, script);
    QStringList list{QString::fromStdString(file)};
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), list);
    PyResult r;
    // Ten minutes, in milliseconds; also false when the interpreter fails to start, so code stays
    // -1.
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        r.err = "python did not finish";
        return r;
    }
    // After a crash exitCode() means nothing, hence -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

} // namespace xlsxtest
