#include "sheet_loader/model/spellswitch.h"

#include "core/plugin/qtplugins.h"
#include "core/types/corelog.h"
#include "platform/spellplug/spellcheckerinterface.h"
#include "sheet_loader/model/downloadmodel.h"

SpellCheckSwitch::SpellCheckSwitch() = default;

SpellCheckSwitch::~SpellCheckSwitch()
{
    if (m_model)
        m_model->setSpellChecker(nullptr);
    m_spellChecker = nullptr;
    if (m_spellLoader.isLoaded())
        m_spellLoader.unload();
}

void SpellCheckSwitch::setChecked(bool checked)
{
    if (checked == m_checkSpellMode)
        return;
    m_checkSpellMode = checked;
    if (checked) {
        if (m_spellChecker)
            return;
        m_spellLoader.setFileName(qtplugins::pluginPath("SpellPlug"));
        if (!m_spellLoader.load()) {
            ulvoCritical("SpellCheckSwitch::setChecked")
                << QStringLiteral("Can't load spell checker plugin, %1").arg(m_spellLoader.errorString());
            return;
        }
        QObject* root = m_spellLoader.instance();
        SpellCheckerInterface* checker = root ? qobject_cast<SpellCheckerInterface*>(root) : nullptr;
        if (!checker) {
            ulvoCritical("SpellCheckSwitch::setChecked") << "This is not plugin for interface SpellCheckerInterface";
            return;
        }
        m_spellChecker = checker;
        if (m_model)
            m_model->setSpellChecker(m_spellChecker);
        return;
    }
    if (!m_spellChecker)
        return;
    m_spellChecker = nullptr;
    if (m_model)
        m_model->setSpellChecker(nullptr);
    // A check running now may be inside the checker: the library stays until the next switch
    // (a load of a loaded library is the same library) or the end of the switch, whose owner waits
    // for the tasks first.
    if (m_model && m_model->isBusy())
        return;
    if (!m_spellLoader.unload())
        ulvoCritical("SpellCheckSwitch::setChecked") << m_spellLoader.errorString();
}

void SpellCheckSwitch::attachModel(DownloadModel* model)
{
    m_model = model;
    if (m_model)
        m_model->setSpellChecker(m_spellChecker);
}
