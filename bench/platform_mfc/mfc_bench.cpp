// Costs of the everyday CString operations, the code page conversions and the logical order.
#include "bench/scratch.h"
#include "platform/mfc/codepage.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/strcmplogical.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The string lives outside the loop, so each pass formats over the previous text. %I64d is the
// Microsoft spelling for 64 bits, needed because -9000000000 does not fit in 32.
void BM_FormatTypical(benchmark::State& state)
{
    CString s;
    const CString name("Registrator");
    for (auto _ : state) {
        s.Format("%s Id=%d Name=%s Point=%s:%d %I64d %.2f", "Station", 17, name, "10.0.0.1", 5001, -9000000000LL, 3.14159);
        benchmark::DoNotOptimize(s.GetString());
    }
}
BENCHMARK(BM_FormatTypical);

// The baseline for BM_FormatTypical: the same text, written to a stack buffer, with %lld in place
// of %I64d.
void BM_SnprintfSameLine(benchmark::State& state)
{
    char buf[256];
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "%s Id=%d Name=%s Point=%s:%d %lld %.2f", "Station", 17, "Registrator",
                      "10.0.0.1", 5001, -9000000000LL, 3.14159);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_SnprintfSameLine);

void BM_FormatShortInt(benchmark::State& state)
{
    CString s;
    int i = 0;
    for (auto _ : state) {
        // Padded to five characters, so 26 gives "   1A"; the length stays the same until the
        // counter passes 0xFFFFF.
        s.Format("%5X", ++i);
        benchmark::DoNotOptimize(s.GetString());
    }
}
BENCHMARK(BM_FormatShortInt);

// The texts differ only in case, so no early difference can end the comparison: every letter has
// to be folded.
void BM_CompareNoCase(benchmark::State& state)
{
    const CString a(cp1251::fromUtf8("Параметр давления на входе насоса 12"));
    const CString b(cp1251::fromUtf8("ПАРАМЕТР ДАВЛЕНИЯ НА ВХОДЕ НАСОСА 12"));
    for (auto _ : state)
        benchmark::DoNotOptimize(a.CompareNoCase(b));
}
BENCHMARK(BM_CompareNoCase);

void BM_ConcatAndFind(benchmark::State& state)
{
    for (auto _ : state) {
        CString s("?host=");
        s += "station-01";
        s += "&service=";
        s += CString("rt_tyvela");
        benchmark::DoNotOptimize(s.Find("service="));
        // "?host=" takes six characters, so this cuts out "station-01"; the search above finds its
        // text at 17.
        benchmark::DoNotOptimize(s.Mid(6, 10));
    }
}
BENCHMARK(BM_ConcatAndFind);

void BM_ToUtf8(benchmark::State& state)
{
    const std::string text = cp1251::fromUtf8("Попытка удалить фабрику при наличии экземпляров отклонена");
    for (auto _ : state)
        benchmark::DoNotOptimize(cp1251::toUtf8(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ToUtf8);

void BM_FromUtf8(benchmark::State& state)
{
    const std::string text = "Попытка удалить фабрику при наличии экземпляров отклонена";
    for (auto _ : state)
        benchmark::DoNotOptimize(cp1251::fromUtf8(text));
    // Counts UTF-8 bytes, two for a Cyrillic letter, while BM_ToUtf8 counts one, so the two byte
    // rates have different bases.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_FromUtf8);

void BM_StrCmpLogicalSort1000(benchmark::State& state)
{
    std::vector<CString> names;
    for (int i = 0; i < 1000; ++i) {
        CString s;
        // 7919 shares no factor with 1000, so the numbers are 0 to 999, each once, in scattered
        // order: i = 1 gives "page919", i = 2 "page838". Every third name has the Cyrillic prefix.
        s.Format("%s%d", i % 3 ? "page" : "\xCE\xE1\xF9\xE0\xFF ", (i * 7919) % 1000);
        names.push_back(s);
    }
    for (auto _ : state) {
        // Each pass sorts a fresh copy, since the second would otherwise get sorted input. The
        // copying is part of the time.
        std::vector<CString> v = names;
        std::sort(v.begin(), v.end(), [](const CString& a, const CString& b) { return win::StrCmpLogical(a, b) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_StrCmpLogicalSort1000);

} // namespace

ULVO_BENCHMARK_MAIN()
