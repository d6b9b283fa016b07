#include "report_wizard/translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include <atomic>

static void initTranslation() { Q_INIT_RESOURCE(reportcomposer_tr); }

namespace report {

namespace {
std::atomic<bool> g_russian{false};
} // namespace

void useRussianTexts(bool on) { g_russian = on; }

bool russianTexts() { return g_russian.load(); }

QTranslator* installRussianTexts(QObject* owner)
{
    if (!g_russian.load() || !QCoreApplication::instance())
        return nullptr;
    initTranslation();
    auto* translator = new QTranslator(owner);
    if (!translator->load(QStringLiteral(":/translations/ReportComposer_ru.qm"))) {
        qWarning("ReportComposer: the Russian translation is not built in");
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace report
