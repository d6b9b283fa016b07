// Registry reads, opens and writes beside QSettings on an INI file doing the same work, with the
// ratios printed at the end. Every registry write is a committed transaction that other
// processes see at once; writes are compared at the same durability: QSettings::sync() flushes
// its file to the disk, so the registry flushes each commit too (setRegistryFlushEachWrite).
// The registry's default (flushed at checkpoints) is shown beside it. Rates are per second of
// wall-clock time. Everything is made in a private temporary folder, removed at the end.
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/winreg/regsettings.h"
#include "platform/winreg/winreg.h"

#include <benchmark/benchmark.h>

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string g_root;
constexpr int kNames = 100;

const std::vector<std::string>& names()
{
    static std::vector<std::string> n = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kNames; ++i)
            v.push_back("Value" + std::to_string(i));
        return v;
    }();
    return n;
}

const QStringList& qnames()
{
    static QStringList n = [] {
        QStringList v;
        for (const std::string& s : names())
            v << QStringLiteral("Bench/") + QString::fromStdString(s);
        return v;
    }();
    return n;
}

HKEY benchKey()
{
    static HKEY key = [] {
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\UlvoBench\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr);
        for (int i = 0; i < kNames; ++i) {
            DWORD v = static_cast<DWORD>(i);
            RegSetValueExA(k, names()[i].c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        }
        return k;
    }();
    return key;
}

QString iniFile() { return QString::fromStdString(g_root + "/bench.ini"); }

// The INI file with the same 100 values as the registry key.
void fillIni()
{
    QSettings s(iniFile(), QSettings::IniFormat);
    for (int i = 0; i < kNames; ++i)
        s.setValue(qnames()[i], i);
}

// Flushes every registry commit for the life of one benchmark.
class FlushEachWrite {
public:
    FlushEachWrite() { win::setRegistryFlushEachWrite(true); }
    ~FlushEachWrite() { win::setRegistryFlushEachWrite(false); }
};

void writeDwords(benchmark::State& state)
{
    HKEY key = benchKey();
    DWORD i = 0;
    for (auto _ : state) {
        DWORD v = i;
        if (RegSetValueExA(key, names()[i % kNames].c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v))
            state.SkipWithError("write failed");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RegistryWriteDword(benchmark::State& state) { writeDwords(state); }
BENCHMARK(BM_RegistryWriteDword)->UseRealTime();

void BM_RegistryWriteDwordFlushed(benchmark::State& state)
{
    FlushEachWrite flushed;
    writeDwords(state);
}
BENCHMARK(BM_RegistryWriteDwordFlushed)->UseRealTime();

void BM_RegistryWriteString(benchmark::State& state)
{
    HKEY key = benchKey();
    const std::string text(40, 't');
    DWORD i = 0;
    for (auto _ : state) {
        if (RegSetValueExA(key, names()[i++ % kNames].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryWriteString)->UseRealTime();

void BM_RegistryReadValue(benchmark::State& state)
{
    HKEY key = benchKey();
    DWORD i = 0;
    for (auto _ : state) {
        char data[64];
        DWORD type = 0, size = sizeof data;
        if (RegQueryValueExA(key, names()[i++ % kNames].c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data), &size))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryReadValue)->UseRealTime();

// The usual pattern of the MFC layer: open the key, read one value, close it.
void BM_RegistryOpenReadClose(benchmark::State& state)
{
    benchKey();
    DWORD i = 0;
    for (auto _ : state) {
        HKEY key = nullptr;
        char data[64];
        DWORD size = sizeof data;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\UlvoBench\\Bench", 0, KEY_READ, &key) ||
            RegQueryValueExA(key, names()[i++ % kNames].c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size))
            state.SkipWithError("read failed");
        RegCloseKey(key);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryOpenReadClose)->UseRealTime();

void BM_IniSetValueSync(benchmark::State& state)
{
    QSettings s(iniFile(), QSettings::IniFormat);
    int i = 0;
    for (auto _ : state) {
        s.setValue(qnames()[i % kNames], i);
        s.sync();
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniSetValueSync)->UseRealTime();

void BM_IniValue(benchmark::State& state)
{
    fillIni();
    QSettings s(iniFile(), QSettings::IniFormat);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.value(qnames()[i++ % kNames]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniValue)->UseRealTime();

void BM_IniOpenValue(benchmark::State& state)
{
    fillIni();
    int i = 0;
    for (auto _ : state) {
        QSettings s(iniFile(), QSettings::IniFormat);
        benchmark::DoNotOptimize(s.value(qnames()[i++ % kNames]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniOpenValue)->UseRealTime();

// The same after every change by another writer: each open reads the file again.
void BM_IniOpenValueChanged(benchmark::State& state)
{
    fillIni();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            QSettings other(iniFile(), QSettings::IniFormat);
            other.setValue(QStringLiteral("Other/Changed"), i);
        }
        state.ResumeTiming();
        QSettings s(iniFile(), QSettings::IniFormat);
        benchmark::DoNotOptimize(s.value(qnames()[i++ % kNames]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniOpenValueChanged)->UseRealTime();

void BM_RegistrySettingsValue(benchmark::State& state)
{
    benchKey();
    auto s = win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\UlvoBench"));
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s->value(qnames()[i++ % kNames]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistrySettingsValue)->UseRealTime();

// QSettings on the registry: a new settings object on the key's subtree (here 100 values).
void BM_RegistrySettingsOpenValue(benchmark::State& state)
{
    benchKey();
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\UlvoBench");
    int i = 0;
    for (auto _ : state) {
        auto s = win::openRegistrySettings(path);
        benchmark::DoNotOptimize(s->value(qnames()[i++ % kNames]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistrySettingsOpenValue)->UseRealTime();

// The same after every change of another process: each open reads the subtree again.
void BM_RegistrySettingsOpenValueChanged(benchmark::State& state)
{
    benchKey();
    HKEY other = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\UlvoBench\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                    nullptr);
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\UlvoBench");
    DWORD i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RegSetValueExA(other, "Changed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
        state.ResumeTiming();
        auto s = win::openRegistrySettings(path);
        benchmark::DoNotOptimize(s->value(qnames()[i++ % kNames]));
    }
    RegCloseKey(other);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistrySettingsOpenValueChanged)->UseRealTime();

void BM_RegistrySettingsSetValueSync(benchmark::State& state)
{
    benchKey();
    FlushEachWrite flushed;
    auto s = win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\UlvoBench"));
    int i = 0;
    for (auto _ : state) {
        s->setValue(qnames()[i % kNames], i);
        s->sync();
        ++i;
    }
    if (s->status() != QSettings::NoError)
        state.SkipWithError("sync failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistrySettingsSetValueSync)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // A private folder for the registry and the INI file of this run.
    benchscratch::Folder scratch;
    g_root = scratch.path();

    const int rc = benchratio::run(argc, argv,
                                   {{"BM_RegistryReadValue/real_time", "BM_IniValue/real_time", 2},
                                    {"BM_RegistrySettingsValue/real_time", "BM_IniValue/real_time", 2},
                                    {"BM_RegistrySettingsOpenValue/real_time", "BM_IniOpenValue/real_time", 2},
                                    {"BM_RegistryOpenReadClose/real_time", "BM_IniOpenValue/real_time", 0},
                                    {"BM_RegistrySettingsOpenValueChanged/real_time", "BM_IniOpenValueChanged/real_time", 0},
                                    {"BM_RegistryWriteDwordFlushed/real_time", "BM_IniSetValueSync/real_time", 0},
                                    {"BM_RegistrySettingsSetValueSync/real_time", "BM_IniSetValueSync/real_time", 0}});
    win::closeRegistry();
    return rc;
}
