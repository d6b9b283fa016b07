/*
 * Runs Python and Node scripts as child processes and edits directory entries in the raw bytes of
 * compound files, so that tests can compare the storage code with other implementations. Both
 * script helpers write their source to a uniquely named file and pass it to run, which collects
 * exit code and output. The entry helpers work on a byte string in memory, so a caller loads the
 * file first and writes it back after a change.
 */
#include "platform/storage/tests/olepeer.h"

#include "tests/support/testenv.h"

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace oletest {

// The seconds limit covers only the wait for the finish; starting has its own limit of 60 seconds.
// On either timeout err holds the reason and no output is collected.
Run run(const std::string& program, const std::vector<std::string>& args, const std::string& input, int seconds)
{
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    QProcess p;
    p.start(QString::fromStdString(program), list);
    Run r;
    if (!p.waitForStarted(60000)) {
        r.err = "did not start: " + program;
        return r;
    }
    if (!input.empty())
        p.write(input.data(), qint64(input.size()));
    // Gives the child end of input; one that reads its input to the end would otherwise wait until
    // the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(seconds * 1000)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not finish: " + program;
        return r;
    }
    // A crashed child has no meaningful exit code, so it is reported as -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

std::string tempPath(const std::string& name)
{
    static std::atomic<int> n{0};
    return testenv::root() + "/" + std::to_string(++n) + "-" + name;
}

std::string readFile(const std::string& path)
{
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

Run python(const std::string& script, const std::vector<std::string>& args)
{
    const std::string file = tempPath("peer.py");
    writeFile(file, script);
    std::vector<std::string> all{file};
    all.insert(all.end(), args.begin(), args.end());
    return run("/usr/bin/python3", all);
}

Run nodeCfb(const std::string& script, const std::vector<std::string>& args)
{
    const std::string dir = ULVO_STORAGE_NODE_DIR;
    Run setup = run("/bin/sh", {ULVO_STORAGE_NODE_SETUP, dir, "cfb@1"});
    if (setup.code != 0) {
        setup.code = -1;
        setup.err = "npm cfb not installed: " + setup.err;
        return setup;
    }
    // The script goes into the package directory because node resolves modules from the script's
    // own location. The counter is unique only within one process, hence the pid: process 40 with
    // "3-peer.js" writes "40-3-peer.js".
    const std::string file = dir + "/" + std::to_string(::getpid()) + "-" + tempPath("peer.js").substr(testenv::root().size() + 1);
    writeFile(file, script);
    std::vector<std::string> all{file};
    all.insert(all.end(), args.begin(), args.end());
    Run r = run("node", all);
    std::remove(file.c_str());
    return r;
}

// Lines are sorted, so listings compare equal whatever the directory order. Errors inside the
// script's try block are printed as ERROR lines with exit code 0 and return as normal output; a
// failed import takes the nonzero branch below.
std::string oleListing(const std::string& path)
{
    static const char* script = R"PY(
import hashlib, sys
import olefile
try:
    ole = olefile.OleFileIO(sys.argv[1])
    lines = []
    for entry in ole.listdir(streams=True, storages=True):
        name = "/".join(entry)
        if ole.get_type(entry) == olefile.STGTY_STORAGE:
            lines.append("D " + name)
        else:
            data = ole.openstream(entry).read()
            lines.append("S %s %d %s" % (name, len(data), hashlib.sha1(data).hexdigest()))
    ole.close()
    sys.stdout.write("".join(line + "\n" for line in sorted(lines)))
except Exception as e:
    print("ERROR", type(e).__name__, e)
)PY";
    Run r = python(script, {path});
    if (r.code != 0)
        return "ERROR python: " + r.err;
    return r.out;
}

namespace {

// Where the directory entry named `name` starts in the file, or npos.
std::size_t entryAt(const std::string& bytes, const std::u16string& name)
{
    std::string key;
    for (char16_t c : name) {
        key.push_back(char(c & 0xFF));
        key.push_back(char(c >> 8));
    }
    // The two zero bytes end the UTF-16 name, so "gen" does not match an entry named "gen2".
    key.append(2, '\0');
    // Entries sit on 128-byte boundaries after the 512-byte header.
    for (std::size_t at = 512; at + 128 <= bytes.size(); at += 128)
        if (bytes.compare(at, key.size(), key) == 0)
            return at;
    return std::string::npos;
}

} // namespace

// field is a byte offset within the 128-byte entry and must be at most 124 for the four bytes to
// stay inside it. They are stored low byte first: 0x01020304 becomes 04 03 02 01.
bool setEntryField(std::string& bytes, const std::u16string& name, std::size_t field, std::uint32_t value)
{
    const std::size_t at = entryAt(bytes, name);
    if (at == std::string::npos)
        return false;
    for (int i = 0; i < 4; ++i)
        bytes[at + field + i] = char((value >> (8 * i)) & 0xFF);
    return true;
}

bool entryField(const std::string& bytes, const std::u16string& name, std::size_t field, std::uint32_t* value)
{
    const std::size_t at = entryAt(bytes, name);
    if (at == std::string::npos)
        return false;
    *value = 0;
    // The uint8_t cast stops a byte such as 0x80 from being sign-extended over the higher bits.
    for (int i = 0; i < 4; ++i)
        *value |= std::uint32_t(std::uint8_t(bytes[at + field + i])) << (8 * i);
    return true;
}

} // namespace oletest
