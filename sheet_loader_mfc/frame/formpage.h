#pragma once
// The form page of the loader, the side that lives on the device thread: the state of its
// controls (the three edits mirroring the model, the two name fields derived from the id edits,
// the message log and the progress bar), the handlers of its controls, its reactions to the
// model's notifications, and the controller's two commands (32781 export, 32782 load). The Qt
// widget that shows it lives on the GUI thread and is fed each new state through `setListener`
// (a queued call there); its edits and buttons come back as calls of the handlers here.
//
// The page keeps no value of its own: an edit goes to the model's setter at once, and the page
// learns of every change through the model's notification (CmdChanged), after which it copies the
// model's texts back into the edits where they differ.
//
// Threads: the device thread only; notifications arrive synchronously inside the model's
// operations, so the log and the progress bar change while a run is going on.
#include "platform/mfc/cstring.h"
#include "runtime/records/gid.h"
#include "tracing/mvc/subject.h"

#include <functional>

namespace sheetloader {

class Model;

// What the page's controls show.
struct FormState {
    CString fileName;     // 19000
    CString categoryText; // 19001
    CString categoryName; // 19025
    CString moduleText;   // 19002
    CString moduleName;   // 19023
    CString log;          // 19016
    bool progressVisible = false; // 19024
    int progressLow = 0;
    int progressHigh = 100;
    int progressPosition = 0;
};

class FormPage final : public IObserver {
public:
    static constexpr unsigned kCommandExport = 32781; // "Сохранить в файле"
    static constexpr unsigned kCommandLoad = 32782;   // "Прочитать из файла"

    // Attaches itself to the model (one reference on the model is held); the fields start from
    // the model's texts.
    explicit FormPage(Model* model);
    ~FormPage();
    FormPage(const FormPage&) = delete;
    FormPage& operator=(const FormPage&) = delete;

    const FormState& state() const { return m_state; }
    Model* model() const { return m_model; }
    // Called after every change of the state (the widget's feed).
    void setListener(std::function<void(const FormState&)> listener) { m_listener = std::move(listener); }
    // The display name of a category (the category lists of the data server by default).
    void setCategoryNames(std::function<CString(const CGID_Categ&)> names) { m_categoryNames = std::move(names); }

    // Handlers of the controls.
    void onFilePathEdited(const CString& text);
    void onCategoryEdited(const CString& text);
    void onModuleEdited(const CString& text);
    // The file choice ("Выбор файла", filter "Excel" with "*.xls" and "*.xlsx"): a chosen path goes
    // to the model; a cancel changes nothing.
    void onChooseFile();
    // The results of the category and module choice dialogs (run on the GUI thread): the chosen
    // id as its text goes to the model; none changes nothing.
    void onCategoryChosen(const CGID_Categ* category);
    void onModuleChosen(const CGID_Input* module);

    // The controller: 32781 and 32782 clear the log and run the export or the load. Answers false
    // (the frame goes on with its own handling), as for any other id.
    bool onCommand(unsigned id);

    void clearMessages();
    void refreshFields();

    // IObserver: the model's notifications.
    bool QueryGuid(const GUID& id, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject* subject, IMessage* message) override;

    // The name of a category as the category lists hold it (the deepest level that names it),
    // or the empty text.
    static CString categoryNameOf(const CGID_Categ& category);

private:
    void changed();

    Model* m_model;
    FormState m_state;
    std::function<void(const FormState&)> m_listener;
    std::function<CString(const CGID_Categ&)> m_categoryNames;
};

} // namespace sheetloader
