#pragma once
// The picker's Russian texts. Its sources are written in English; the dialog a user opens through
// the plug-in speaks Russian, whatever translations the host program installs for itself.
class QTranslator;

namespace parampicker {

// Installs the picker's Russian translation in the application (once: a second call changes
// nothing) and answers it, or null when there is no application. GUI thread. Texts made before
// the call keep their language: call it before the dialog is built.
QTranslator* installTranslation();

} // namespace parampicker
