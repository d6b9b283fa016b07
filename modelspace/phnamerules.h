#pragma once
// The rules a model name must meet, as the create dialog, the property dialog and the in-place
// edit of the item model test them:
//   N1 not empty;
//   N2 none of the nine forbidden characters \ / : * ? " < > | ;
//   N3 unique among the siblings where the model stands or will stand (case ignored);
//   N4 no dot at the end (new models only).
// Leading and trailing blanks are neither removed nor refused.
#include "modelspace/phmodel.h"
#include "modelspace/schemespace_api.h"

#include <QString>

namespace phm {
inline namespace PHM_GENERATION {

struct SCHEMESPACE_API NameCheck {
    bool empty = false;
    bool notUnique = false;
    bool forbidden = false;
    bool trailingDot = false;
    // A broken rule to show (red border, exclamation mark); an empty text alone is none.
    bool warning = false;
    // Every rule is kept: the OK button is enabled.
    bool acceptable = false;
    // The first broken rule's message (rich text), empty when none is shown.
    QString message;
};

// A new model among `siblings` (texts translated in the context "CreatePhModelDialog").
SCHEMESPACE_API NameCheck checkNewModelName(const ModelVector& siblings, const QString& text);
// A new name of `model` among its siblings: its unchanged name counts as unique, a change of letter
// case only does not; no dot rule (texts translated in the context "PropertyPhModelDialog").
SCHEMESPACE_API NameCheck checkModelRename(const Model& model, const ModelVector& siblings, const QString& text);
// The siblings of a model: its parent's children, or the space's root models.
SCHEMESPACE_API const ModelVector& siblingsOf(const Model& model);

} // namespace PHM_GENERATION
} // namespace phm
