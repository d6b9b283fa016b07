#pragma once
// The wizard's Russian texts. Its sources keep the texts that have a translation in their
// original (English) form; the library the station's host loads shows them in Russian, as the
// rest of its texts are. The parts library stays without it, so that its tests read the sources.
class QObject;
class QTranslator;

namespace report {

// Asks every device opened from now on to install the Russian translation (the library entry
// does, once it is loaded). Any thread.
void useRussianTexts(bool on);
bool russianTexts();

// A translator with the built-in Russian texts, owned by `owner`, installed in the application
// (removed again when it goes), or null when Russian texts are not asked for or there is no
// application. GUI thread; texts made before the call keep their language.
QTranslator* installRussianTexts(QObject* owner);

} // namespace report
