// The outflow-event and string property views.
#include "core/model/propertytext.h"
#include "core/model/modeltext_p.h"

#include <cstring>

QStringList PropertyOutflowParameter::fields()
{
    return model::detail::ownPropertyNames(staticMetaObject);
}

// The null test must come first, because the text is read through the pointer; a null view gives a
// null QString, not merely an empty one.
QString PropertyStringParameter::string() const
{
    return block_ ? model::detail::fieldText(block_->string) : QString();
}

QStringList PropertyStringParameter::fields()
{
    return model::detail::ownPropertyNames(staticMetaObject);
}

