#pragma once
// The spell-check switch of the loader's window: loads the plug-in SpellPlug ("SpellPlug.dll" of
// the Windows design) when spelling is switched on, hands its checker to the bound download
// model, and unloads it when spelling is switched off or the switch is destroyed.
//
// The plug-in is looked for only where components are (qtplugins::pluginPath: the programs'
// folder and the configured plug-in folders, by absolute path). A missing, unloadable or foreign
// plug-in gives critical log lines and no checker; the mode stays on, so the window's action
// still shows it, and the model's checks run without spelling.
//
// GUI thread (the window's). The model reads the checker from its task's thread; the pointer it
// holds is atomic and the plug-in serialises its calls.
//
//   SpellCheckSwitch spell;
//   spell.setChecked(settings.value("CheckSpellMode", true).toBool());
//   spell.attachModel(model);            // each model bound later gets the current checker
#include <QPluginLoader>
#include <QPointer>

class DownloadModel;
class SpellCheckerInterface;

class SpellCheckSwitch {
public:
    SpellCheckSwitch();
    ~SpellCheckSwitch();
    SpellCheckSwitch(const SpellCheckSwitch&) = delete;
    SpellCheckSwitch& operator=(const SpellCheckSwitch&) = delete;

    // The window's action: nothing when `checked` is the mode already.
    void setChecked(bool checked);
    bool isChecked() const { return m_checkSpellMode; }
    SpellCheckerInterface* checker() const { return m_spellChecker; }
    // The bound model (null: none); it gets the current checker now and whenever it changes.
    void attachModel(DownloadModel* model);
    bool isLoaded() const { return m_spellLoader.isLoaded(); }

private:
    QPluginLoader m_spellLoader;
    SpellCheckerInterface* m_spellChecker = nullptr;
    bool m_checkSpellMode = false;
    QPointer<DownloadModel> m_model;
};
