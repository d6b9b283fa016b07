// A scheme (libconfig text) and an option string from outside: the model reads any scheme
// without crashing, loads any string, and what it writes back loads again as itself (options()
// is a fixed point). The input is split at the first zero byte: scheme before, string after.
#include "explorer/controls/optionsmodel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <libconfig.h++>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const bool g_setUp = [] {
    qInstallMessageHandler(&quiet);
    static int argc = 1;
    static char name[] = "fuzz_controls_optionsscheme";
    static char* argv[] = {name, nullptr};
    // The model's history goes to the settings of this program only.
    static QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("UlvoFuzz"));
    // The model's history in a folder of this run only, emptied before each input.
    static QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string schemeText = input.substr(0, cut);
    const QString options = cut == std::string::npos ? QString() : QString::fromUtf8(input.substr(cut + 1).c_str());

    QSettings().clear();
    libconfig::Config config;
    try {
        config.readString(("options = " + schemeText + ";").c_str());
    } catch (const libconfig::ConfigException&) {
        return 0;
    }
    OptionsModel model;
    model.setScheme(config.lookup("options"));
    model.setOptions(options);
    const QString once = model.options();
    model.setOptions(once);
    if (model.options() != once)
        std::abort();
    return 0;
}
