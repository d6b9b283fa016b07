// The update-check library: its answer and the report of its loading, and the folders it may come
// from.
#include "dataserver/supervision/dllupdate.h"

#include "platform/win/library.h"
#include "runtime/cp1251literal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using runtime::detail::cp1251;

const std::string kLoading = cp1251(u8"Загружаю устройство.").data();
const std::string kLoaded = cp1251(u8"загружено.").data();
const std::string kMissingEntry = cp1251(u8"Не все функции найдены.").data();

TEST(DllUpdate, ALibraryInTheProgramsFolderIsAskedAndUnloaded)
{
    HMODULE module = nullptr;
    {
        CDllUpdate update;
        CString report;
        EXPECT_EQ(update.Load(report), 7);
        EXPECT_EQ(std::string(report.GetString()), kLoading + kLoaded);
        EXPECT_TRUE(update.Loaded());
        module = GetModuleHandleA(kUpdateLibraryName);
        EXPECT_NE(module, nullptr);
    }
    EXPECT_EQ(GetModuleHandleA(kUpdateLibraryName), nullptr);
}

TEST(DllUpdate, MissingLibrariesEntriesAndForeignFoldersAnswerMinusOne)
{
    struct Case {
        const char* name;
        std::string reportStart;
        bool systemText;
    };
    const Case cases[] = {
        {"spvigild_noentry", kLoading + kLoaded + kMissingEntry, false},
        {"spvigild_missing", kLoading, true},
        // Present in a plug-in folder only: not taken.
        {"spvigild_plugin", kLoading, true},
    };
    // The tests' plug-in folder holds the copy that must not be taken; the binary's own plug-in
    // folder comes back afterwards.
    const char* before = std::getenv("ULVO_PLUGIN_PATH");
    const std::string saved = before ? before : "";
    ::setenv("ULVO_PLUGIN_PATH", (win::moduleFolder() + "/updateplugins").c_str(), 1);
    EXPECT_FALSE(win::findComponent("spvigild_plugin").empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDllUpdate update;
        CString report;
        EXPECT_EQ(update.LoadNamed(c.name, report), -1);
        const std::string text = report.GetString();
        EXPECT_EQ(text.rfind(c.reportStart, 0), 0u) << text;
        if (c.systemText)
            EXPECT_GT(text.size(), c.reportStart.size());
        else
            EXPECT_EQ(text, c.reportStart);
        EXPECT_FALSE(update.Loaded());
        EXPECT_EQ(GetModuleHandleA(c.name), nullptr);
    }
    if (before)
        ::setenv("ULVO_PLUGIN_PATH", saved.c_str(), 1);
    else
        ::unsetenv("ULVO_PLUGIN_PATH");
}

} // namespace
