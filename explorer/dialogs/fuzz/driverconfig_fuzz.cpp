// libFuzzer over a driver's configuration text as the dialogs of driver-served objects consume it:
// the text is parsed as the driver's getConfig answer is, the input capabilities are read (a list
// of data types and the write flag, or the defaults and the wrong setting's name) and each kind's
// option scheme is given to an option table (offscreen). Nothing may throw or crash, and a wrong
// setting always leaves the defaults.
#include "explorer/dialogs/driverform_p.h"

#include "explorer/controls/optionseditors.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <libconfig.h++>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz_dialogs_driverconfig";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    application();
    if (size > (1u << 20))
        return 0;
    libconfig::Config config;
    try {
        config.readString(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const libconfig::ParseException&) {
        return 0;
    }
    const libconfig::Setting& root = config.getRoot();
    const libconfig::Setting* input = root.exists("input") ? &root["input"] : nullptr;
    QStringList types;
    bool write = true;
    QString wrong;
    if (dialogs::readInputSetting(input, &types, &write, &wrong) && !wrong.isEmpty() && (write || !types.isEmpty()))
        std::abort();
    for (const char* path : {"complex.options", "module.options", "input.options"}) {
        if (!config.exists(path))
            continue;
        OptionsWidget table;
        table.setScheme(config.lookup(path));
        table.setOptions(QStringLiteral("/a=1 /b"));
        (void)table.options();
    }
    return 0;
}
