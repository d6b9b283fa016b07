/*
 * Keeps the state shown by the form in step with the model. An edit is noted in the state, passed
 * to the model's setter and then fed to the listener; a file, category or module that was chosen
 * goes to the model alone and comes back through OnUpdate and refreshFields. Messages and progress
 * of a run take the same way through OnUpdate, which changes the state and feeds it out. The
 * listener is called synchronously, on the thread that made the change.
 */
#include "sheet_loader_mfc/frame/formpage.h"

#include "dataserver/store/ulvolistofitems.h"
#include "platform/mfc/qcodepage.h"
#include "platform/ui/dialogs.h"
#include "runtime/aids/listclients.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "sheet_loader_mfc/frame/choicedialogs.h"
#include "sheet_loader_mfc/frame/device.h"
#include "sheet_loader_mfc/model/commands.h"
#include "sheet_loader_mfc/model/model.h"
#include "tracing/mvc/command.h"

#include <cstring>

namespace sheetloader {

namespace {
constexpr auto kBadModule = runtime::detail::cp1251(u8"Некорректный GID модуля!");
} // namespace

FormPage::FormPage(Model* model) : m_model(model), m_categoryNames(&FormPage::categoryNameOf)
{
    m_model->AddRef();
    m_model->Attach(this);
    // The state starts empty, so a handler runs here just for the texts the model already has; an
    // empty module id therefore shows no name at all, not the error text. No listener is set yet.
    refreshFields();
}

FormPage::~FormPage()
{
    // Detach comes first: the model must not notify a page that is going, and after Release the
    // pointer may no longer be valid.
    m_model->Detach(this);
    m_model->Release();
}

bool FormPage::QueryGuid(const GUID& id, void** out)
{
    if (!out)
        return false;
    *out = (id == IID_IObserver || id == IID_IQueryGuid) ? static_cast<IObserver*>(this) : nullptr;
    return *out != nullptr;
}

void FormPage::changed()
{
    if (m_listener)
        m_listener(m_state);
}

void FormPage::onFilePathEdited(const CString& text)
{
    // The state is set before the model: the setter's notification arrives inside the call, and
    // refreshFields must find equal texts there, or it would call this handler again.
    m_state.fileName = text;
    m_model->setFileName(text);
    changed();
}

void FormPage::onCategoryEdited(const CString& text)
{
    m_state.categoryText = text;
    m_model->setCategory(text);
    CGID_Categ category;
    category = text.GetString();
    // An empty function may have been set through setCategoryNames; calling it would throw, so the
    // name is left empty instead.
    m_state.categoryName = m_categoryNames ? m_categoryNames(category) : CString();
    changed();
}

void FormPage::onModuleEdited(const CString& text)
{
    m_state.moduleText = text;
    m_model->setModule(text);
    // Looked up after setModule, so the name belongs to the new id. strnlen bounds the read, as a
    // name that fills its whole field has no closing zero.
    const CDescribeOfModul* module = m_model->findModule();
    m_state.moduleName = module ? CString(module->name, static_cast<int>(strnlen(module->name, sizeof module->name)))
                                : CString(kBadModule.data());
    changed();
}

void FormPage::onChooseFile()
{
    // ".xls" stays offered: such a workbook is converted before it loads. The file chosen is
    // the one a load reads or an export writes, so a name not there yet is taken too.
    const QString path = win::anyFileName(nullptr, QStringLiteral("Выбор файла"), QString(),
                                          QStringLiteral("Excel (*.xlsx *.xls)"));
    if (!path.isEmpty())
        m_model->setFileName(CString(cp1251::fromQString(path)));
}

void FormPage::onCategoryChosen(const CGID_Categ* category)
{
    if (category)
        m_model->setCategory(CString(*category));
}

void FormPage::onModuleChosen(const CGID_Input* module)
{
    if (!module)
        return;
    CString text;
    module->String(text);
    m_model->setModule(text);
}

CString FormPage::registryEntry() const
{
    // An entry held by the page wins over the device's own. With neither, the result is empty and
    // both choosers return without showing a dialog.
    if (!m_registryEntry.IsEmpty())
        return m_registryEntry;
    CString entry;
    if (CDevice* device = CDevice::current())
        device->space.GetRegEntry(entry);
    return entry;
}

void FormPage::onChooseCategory()
{
    const CString entry = registryEntry();
    if (entry.IsEmpty())
        return;
    const CategoryChoice choice = chooseCategory(entry);
    // Code 1 is the one answer that brings a choice; after any other the id stays as it was.
    if (choice.code != 1 || !choice.category)
        return;
    const CGID_Categ category(*choice.category);
    onCategoryChosen(&category);
}

void FormPage::onChooseModule()
{
    const CString entry = registryEntry();
    if (entry.IsEmpty())
        return;
    const ModuleChoice choice = chooseModule(entry);
    if (choice.code != 1 || !choice.module)
        return;
    const DWORD word = *choice.module;
    // The lowest byte comes first, then the next byte, then the upper 16 bits: 0x00050201 gives
    // 0x01, 0x02 and 0x0005.
    const CGID_Input module(static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), static_cast<std::uint16_t>(word >> 16));
    onModuleChosen(&module);
}

bool FormPage::onCommand(unsigned id)
{
    if (id == kCommandExport) {
        // Cleared before the run, since the run's messages arrive while it is going on and
        // clearing afterwards would erase them.
        clearMessages();
        m_model->exportToWorkbook();
    } else if (id == kCommandLoad) {
        clearMessages();
        m_model->loadFromWorkbook();
    }
    return false;
}

void FormPage::clearMessages()
{
    m_state.log.Empty();
    m_state.progressLow = 0;
    m_state.progressHigh = 100;
    m_state.progressPosition = 0;
    changed();
}

void FormPage::refreshFields()
{
    // Writing an id edit raises its change handler, as the edit control does.
    if (!(m_state.fileName == m_model->fileName()))
        onFilePathEdited(m_model->fileName());
    // The comparison ends the round of edit, setter and notification: once both sides hold the
    // same text, nothing more is called.
    if (!(m_state.categoryText == m_model->categoryGid()))
        onCategoryEdited(m_model->categoryGid());
    if (!(m_state.moduleText == m_model->moduleGid()))
        onModuleEdited(m_model->moduleGid());
}

void FormPage::OnUpdate(ISubject*, IMessage* message)
{
    void* p = nullptr;
    if (!message || !message->QueryGuid(IID_MvcCommand, &p) || !p)
        return;
    auto* cmd = static_cast<mvc::MvcCommand*>(p);
    switch (cmd->GetTypeID()) {
    case CmdChanged::m_nID:
        // Returns without changed(): each handler that refreshFields runs has fed the listener
        // already, and if no text differs there is nothing to show.
        refreshFields();
        return;
    case CmdInfo::m_nID:
        // Appended as it comes, with no line break added; the sender's text must carry its own.
        m_state.log += static_cast<CmdInfo*>(cmd)->text;
        break;
    case CmdProgressBorders::m_nID: {
        const auto* borders = static_cast<CmdProgressBorders*>(cmd);
        m_state.progressLow = borders->low;
        m_state.progressHigh = borders->high;
        m_state.progressPosition = borders->low;
        m_state.progressVisible = true;
        break;
    }
    // With borders 0 and 3 the position goes 0, 1, 2, 3 and then 0 again.
    case CmdProgressStep::m_nID:
        // A step past the end wraps to the start, as the progress bar does.
        m_state.progressPosition = m_state.progressPosition + 1 > m_state.progressHigh ? m_state.progressLow : m_state.progressPosition + 1;
        break;
    case CmdProgressEnd::m_nID:
        m_state.progressVisible = false;
        break;
    // Other commands leave the state alone, so the listener is not called for them.
    default:
        return;
    }
    changed();
}

CString FormPage::categoryNameOf(const CGID_Categ& category)
{
    if (category.IsNull())
        return CString();
    // The order decides the result, as the first list with a matching id gives the name.
    const CGID_List lists[] = {CGID_List::GetGID_ListOfCategory3(), CGID_List::GetGID_ListOfCategory2(),
                               CGID_List::GetGID_ListOfCategory1(), CGID_List::GetGID_ListOfCategory()};
    for (const CGID_List& id : lists) {
        CListItems list(0);
        // A list that cannot be made is passed over, so a later one may still name the category.
        if (list.Create(id, nullptr, 0) != 0 || !list.m_pList)
            continue;
        int count = 0;
        list.m_pList->GetCount(&count);
        for (int i = 0; i < count; ++i) {
            CDescribe* record = nullptr;
            if (list.m_pList->GetAt(i, &record) != 0 || !record)
                continue;
            // The cast relies on these lists holding category records.
            const auto* c = static_cast<const CDescribeOfCategory*>(record);
            if (c->gid == static_cast<std::uint32_t>(category))
                return CString(c->name, static_cast<int>(strnlen(c->name, sizeof c->name)));
        }
    }
    return CString();
}

} // namespace sheetloader
