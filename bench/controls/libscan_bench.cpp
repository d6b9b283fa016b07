// The library device scan over 200 component libraries beside binutils' nm -D --defined-only
// over the same files in the same run (both spread over the global thread pool): the scan must
// reach at least nm's rate (ratio <= 1).
#include "bench/ratios.h"
#include "explorer/controls/librarydevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

namespace {

struct Folder {
    QTemporaryDir dir;
    QStringList names;
    QStringList files;
    Folder()
    {
        // The suite's own smaller libraries, copied under 200 names (a device library folder).
        const QDir bin(QString::fromLocal8Bit(qgetenv("ULVO_BIN_DIR").isEmpty() ? QByteArray(ULVO_BENCH_BIN_DIR)
                                                                               : qgetenv("ULVO_BIN_DIR")));
        QStringList sources;
        for (const QFileInfo& f : bin.entryInfoList({QStringLiteral("*.so")}, QDir::Files))
            if (f.size() < 1500000)
                sources.append(f.absoluteFilePath());
        for (int i = 0; i < 200 && !sources.isEmpty(); ++i) {
            const QString name = QStringLiteral("Device%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString file = dir.path() + QLatin1Char('/') + name + QStringLiteral(".so");
            QFile::copy(sources.at(i % sources.size()), file);
            names.append(name);
            files.append(file);
        }
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

void BM_LibraryScan(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        const QStringList found = LibraryDeviceList::scanNow(f.dir.path(), f.names);
        benchmark::DoNotOptimize(found.size());
    }
    state.SetItemsProcessed(state.iterations() * f.names.size());
}
BENCHMARK(BM_LibraryScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether nm lists CreateObject among the file's defined dynamic symbols.
struct Nm {
    using result_type = bool;
    bool operator()(const QString& file) const
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), file});
        nm.waitForFinished(60000);
        return nm.readAllStandardOutput().contains(" T CreateObject\n");
    }
};

void BM_NmDefinedOnly(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        const QList<bool> found = QtConcurrent::blockingMapped(f.files, Nm{});
        benchmark::DoNotOptimize(found.size());
    }
    state.SetItemsProcessed(state.iterations() * f.files.size());
}
BENCHMARK(BM_NmDefinedOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return benchratio::run(argc, argv, {{"BM_LibraryScan/real_time", "BM_NmDefinedOnly/real_time", 1.0}});
}
