/*
 * Turns a record handle into an HTML table, choosing the typed handle by the record's kind. Most
 * kinds go through table(), which escapes its three texts and fills the three-row template; a
 * parameter fills the four-row template with its folder path as well. Modules and complexes add a
 * rule and a line of counts, taken from lists built at the moment of the call.
 */
#include "explorer/shell/hardware/hardwaretooltip.h"

#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"

#include <QCoreApplication>

namespace {

// Texts are looked up in the translation context TreeObjectModel, so a changed source string or
// context name loses its translation.
QString tr(const char* text) { return QCoreApplication::translate("TreeObjectModel", text); }
// The number n selects the plural form and also replaces %n in the text.
QString trn(const char* text, int n) { return QCoreApplication::translate("TreeObjectModel", text, nullptr, n); }

const QString& threeRows()
{
    static const QString text = QStringLiteral(
        "<table border='0' cellspacing='0' cellpadding='3'>"
        "<tr><td><p>Тип</p></td><td><b>%1</b></td></tr>"
        "<tr><td><p>ИД</p></td><td><b>%2</b></td></tr>"
        "<tr><td><p>Имя</p></td><td><b>%3</b></td></tr></table> ");
    return text;
}

const QString& fourRows()
{
    // The order of the places matters to the caller: type, identifier, folder, name.
    static const QString text = QStringLiteral(
        "<table border='0' cellspacing='0' cellpadding='3'>"
        "<tr><td><p>Тип</p></td><td><b>%1</b></td></tr>"
        "<tr><td><p>ИД</p></td><td><b>%2</b></td></tr>"
        "<tr><td><p>Папка</p></td><td><b>%3</b></td></tr>"
        "<tr><td><p>Имя</p></td><td><b>%4</b></td></tr></table> ");
    return text;
}

// Filled in one pass, so that a name holding "%2" stays as it is.
QString table(const QString& type, const QString& id, const QString& name)
{
    return threeRows().arg(type.toHtmlEscaped(), id.toHtmlEscaped(), name.toHtmlEscaped());
}

// Builds a fresh input list on each call, so the cost grows with the number of modules asked.
int inputCount(const DescribeModule& module) { return DescribeInputList(module).count(); }

} // namespace

QString hardwareRecordToolTip(const Describe& describe)
{
    // The handle is tested before its kind is read, and an empty one gets a visible text instead
    // of no tool tip.
    if (!describe)
        return QStringLiteral("NULL");
    using T = Describe::TypeDescribe;
    switch (describe.typeDescribe()) {
    case T::Connection: {
        const DescribeConnection c(describe);
        // The connection whose identifier equals gidThisStation() stands for the server side and
        // gets its own type text.
        const bool server = c.gid() == GID_Station::gidThisStation();
        return table(server ? tr("Server of incoming connection") : tr("Connection"), c.gid().toString(), c.name());
    }
    case T::Station: {
        const DescribeStation s(describe);
        return table(s.typeStringTr(), s.gid().toString(), s.name());
    }
    case T::Archive: {
        const DescribeArchive a(describe);
        return table(tr("Archive"), a.gid().toString(), a.name());
    }
    case T::Algorithm: {
        const DescribeAlgorithm a(describe);
        return table(tr("Algorithm"), a.gid().toString(), a.name());
    }
    case T::Input: {
        const DescribeInput i(describe);
        return table(tr("Input"), i.gid().toString(), i.name());
    }
    case T::Module: {
        const DescribeModule m(describe);
        return table(tr("Module"), m.gid().toString(), m.name()) + QStringLiteral("<hr>") +
               tr("The module contains %1").arg(trn("%n input(s)", inputCount(m)));
    }
    case T::Complex: {
        const DescribeComplex c(describe);
        const DescribeModuleList modules(c);
        int inputs = 0;
        // Null entries are skipped for the input sum, while modules.count() below counts the list
        // as it is. Two modules with 8 and 4 inputs give 2 modules and 12 inputs.
        for (const Describe& m : modules.toList())
            if (m)
                inputs += inputCount(DescribeModule(m));
        return table(tr("Complex"), c.gid().toString(), c.name()) + QStringLiteral("<hr>") +
               tr("The complex contains %1").arg(trn("%n module(s)", modules.count())) + QStringLiteral(", ") +
               trn("%n inputs(s)", inputs);
    }
    case T::Parameter: {
        const DescribeParameter p(describe);
        // The values bypass table(), so they are escaped here. The four-argument arg() fills all
        // places at once, which keeps a "%4" inside a folder name from being replaced.
        return fourRows().arg(tr("Parameter"), p.gid().toString().toHtmlEscaped(),
                              p.nameFolder(QStringLiteral("\\")).toHtmlEscaped(), p.name().toHtmlEscaped());
    }
    case T::Device: {
        const DescribeDevice d(describe);
        return table(d.typeStringTr(), d.gid().toString(), d.name());
    }
    case T::UserGroup: {
        const DescribeUserGroup g(describe);
        return table(tr("Group"), g.gid().toString(), g.name());
    }
    case T::Folder: {
        const DescribeFolder f(describe);
        return table(tr("Folder"), f.gid().toString(), f.name());
    }
    // An empty text means that no tool tip is shown for the kind.
    default: return QString();
    }
}
