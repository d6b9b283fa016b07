/*
 * Tests a proposed model name against a list of siblings and returns flags, one message and the
 * verdict for the OK button, without changing a model. Both checks set their flags independently,
 * so several can be true at once, while an if chain picks the single message. siblingsOf supplies
 * the list for a model that already stands in the tree.
 */
#include "modelspace/phnamerules.h"

#include "modelspace/phspace.h"
#include "widgets/warningstyles.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace phm {
inline namespace PHM_GENERATION {

namespace {
QString forbiddenMessage(const char* context)
{
    return QCoreApplication::translate(context, "Name contains invalid characters")
        + QStringLiteral(": <b>%1</b>").arg(forbiddenCharactersString(true));
}
} // namespace

NameCheck checkNewModelName(const ModelVector& siblings, const QString& text)
{
    static const QRegularExpression trailingDots(QStringLiteral("\\.+$"));
    NameCheck c;
    c.empty = text.isEmpty();
    c.notUnique = !c.empty && bool(siblings.findByName(text, Qt::CaseInsensitive));
    c.forbidden = containsForbiddenCharacters(text);
    c.trailingDot = trailingDots.match(text).hasMatch();
    c.warning = c.notUnique || c.forbidden || c.trailingDot;
    c.acceptable = !c.empty && !c.warning;
    // The order decides the text: a name both taken and holding a forbidden character is reported
    // as not unique here, but as forbidden in checkModelRename.
    if (c.notUnique)
        c.message = QCoreApplication::translate("CreatePhModelDialog", "The name must be unique!");
    else if (c.forbidden)
        c.message = forbiddenMessage("CreatePhModelDialog");
    else if (c.trailingDot)
        c.message = QCoreApplication::translate("CreatePhModelDialog", "Name must not end with dot");
    return c;
}

NameCheck checkModelRename(const Model& model, const ModelVector& siblings, const QString& text)
{
    NameCheck c;
    c.empty = text.isEmpty();
    c.notUnique = !c.empty && text != model.name() && bool(siblings.findByName(text, Qt::CaseInsensitive));
    c.forbidden = containsForbiddenCharacters(text);
    c.warning = c.notUnique || c.forbidden;
    c.acceptable = !c.empty && !c.warning;
    if (c.forbidden)
        c.message = forbiddenMessage("PropertyPhModelDialog");
    else if (c.notUnique)
        c.message = QCoreApplication::translate("PropertyPhModelDialog", "The name must be unique!");
    return c;
}

const ModelVector& siblingsOf(const Model& model)
{
    // Static because a reference is returned: it must outlive the call for a model with neither
    // parent nor space.
    static const ModelVector none;
    if (model.parent())
        return model.parent()->children();
    return model.space() ? model.space()->children() : none;
}

} // namespace PHM_GENERATION
} // namespace phm
