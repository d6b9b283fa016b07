#include "parampicker/translation.h"

#include <QCoreApplication>
#include <QTranslator>

static void initTranslation() { Q_INIT_RESOURCE(parampicker_tr); }

namespace parampicker {

QTranslator* installTranslation()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    // Owned by the application: it lives as long as the texts it translates.
    static QTranslator* translator = [application] {
        initTranslation();
        auto* t = new QTranslator(application);
        if (!t->load(QStringLiteral(":/translations/ParamPicker_ru.qm")))
            qWarning("ParamPicker: the Russian translation is not built in");
        return t;
    }();
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace parampicker
