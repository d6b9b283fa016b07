/*
 * Implements the dialogs for creating a model, picking its image, choosing a model, editing its
 * properties and choosing parameters, together with the calls that open them. Those calls go
 * through runOnGuiThread, which builds, runs and deletes the dialog on the GUI thread while the
 * caller waits. A dialog edits its own copy or selection, and the result is taken before it is
 * deleted. Changes to a model are then executed on the calling thread. The model and parameter
 * choosers also remember their size in the registry.
 */
#include "modelspace_mfc/dialogs/spacedialogs.h"

#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/dialogs/lockdialog.h"
#include "modelspace_mfc/dialogs/sizememory.h"
#include "modelspace_mfc/images/imagelib.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/imagelist.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "core/model/describeparametercontainer.h"
#include "runtime/records/describe.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

PHM_BEGIN_NAMESPACE

namespace {
// Model texts are held in code page 1251 and widgets use Unicode; these two functions convert at
// the border between them.
QString fromLocal(const CString& text) { return QString::fromStdString(cp1251::toUtf8(text.view())); }
CString toLocal(const QString& text) { return CString(cp1251::fromUtf8(text.toStdString())); }

QIcon pictureIcon(int index, int size)
{
    return win::imageListIcon(CImageLib::GetImagePicture(size), index);
}

// Makes the button only; the dialog that owns it connects the click and replaces the icon when
// another image is chosen.
QToolButton* makeImageButton(QWidget* parent, int image)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("1009"));
    button->setIconSize(QSize(32, 32));
    button->setIcon(pictureIcon(image, CImageLib::size32));
    button->setToolTip(QString::fromUtf8("Изменить картинку"));
    button->setAutoRaise(true);
    return button;
}

// Runs a dialog made by `make` on the GUI thread and answers its result; `read` takes what it
// needs while the dialog still exists. The space's thread waits meanwhile.
template <class D>
int runOnGuiThread(const std::function<D*()>& make, const std::function<void(D&, int)>& read)
{
    // The order matters: `read` must take its values after the dialog has ended and before it is
    // deleted. All of this runs on the GUI thread, including construction and deletion, as widgets
    // require.
    auto run = [&] {
        D* dialog = make();
        const int result = win::execDialog(dialog);
        read(*dialog, result);
        delete dialog;
        return result;
    };
    // Without an application neither `make` nor `read` is called, and the answer is the same as
    // for Cancel.
    if (!qApp)
        return QDialog::Rejected;
    // On the GUI thread the dialog runs directly, since a blocking queued call to one's own thread
    // would never return.
    if (QThread::currentThread() == qApp->thread())
        return run();
    int result = QDialog::Rejected;
    // The lambda captures locals of this function by reference. They stay valid because the call
    // returns only after the lambda has finished.
    QMetaObject::invokeMethod(qApp, [&] { result = run(); }, Qt::BlockingQueuedConnection);
    return result;
}
} // namespace

// --- create ---------------------------------------------------------------------------------------

CreateModelDialog::CreateModelDialog(const ModelProperty& property, QWidget* parent) : QDialog(parent), m_property(property)
{
    setObjectName(QStringLiteral("CDlgCreatePhModel"));
    setWindowTitle(QString::fromUtf8("Создание модели"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("Имя новой модели:"), this), 0, 0, 1, 2);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1011"));
    m_image = makeImageButton(this, property.image);
    grid->addWidget(m_image, 1, 0);
    grid->addWidget(m_name, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8("Отмена"), QDialogButtonBox::RejectRole);
    // OK starts disabled and is enabled by the handler of textChanged once there is a name.
    m_ok->setEnabled(false);
    grid->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The copy of the property follows each edit, so property() is up to date whenever the dialog
    // ends.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_property.name = toLocal(text);
        m_ok->setEnabled(!text.isEmpty());
    });
    connect(m_image, &QToolButton::clicked, this, [this] {
        ChooseImageDialog choose(m_property.image, this);
        // image() is -1 when nothing is selected; accepting the chooser then leaves the present
        // image unchanged.
        if (win::execDialog(&choose) == QDialog::Accepted && choose.image() >= 0) {
            m_property.image = choose.image();
            m_image->setIcon(pictureIcon(m_property.image, CImageLib::size32));
        }
    });
    // Set after the handler is connected, so a given name enables OK at once. An empty name causes
    // no change signal, and OK stays disabled.
    m_name->setText(fromLocal(property.name));
}

// --- image ----------------------------------------------------------------------------------------

ChooseImageDialog::ChooseImageDialog(int current, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDlgChooseImage"));
    setWindowTitle(QString::fromUtf8("Выбор значка"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("8035"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(32, 32));
    m_list->setGridSize(QSize(42, 42));
    m_list->setMovement(QListView::Static);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Each item carries its picture index as data, which image() reads back. If `current` matches
    // no picture, nothing is selected at the start.
    for (int i = 0; i < CImageLib::kPictures; ++i) {
        auto* item = new QListWidgetItem(pictureIcon(i, CImageLib::size32), QString(), m_list);
        item->setData(Qt::UserRole, i);
        if (i == current)
            m_list->setCurrentItem(item);
    }
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QString::fromUtf8("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click chooses the picture and closes the dialog in one step.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int ChooseImageDialog::image() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // -1 means no selection; callers check for it before using the index.
    return selected.isEmpty() ? -1 : selected.front()->data(Qt::UserRole).toInt();
}

// --- choose a model -------------------------------------------------------------------------------

struct ChooseModelDialog::Memory {
    WTL::CDialogResizePersist size;
    CString key; // below HKEY_CURRENT_USER
};

ChooseModelDialog::ChooseModelDialog(Space* space, QWidget* parent) : QDialog(parent), m_space(space), m_memory(new Memory)
{
    setObjectName(QStringLiteral("CDlgChoosePhModel"));
    setWindowTitle(QString::fromUtf8("Выбор модели"));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("1000"));
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    CString entry;
    space->GetRegEntry(entry);
    // The same "\Custom" key that the size memory uses, but written relative to HKEY_CURRENT_USER,
    // as the registry calls below expect it.
    m_memory->key = entry + "\\Custom";
    m_memory->size.DlgResize_Init(this, QStringLiteral("HKEY_CURRENT_USER\\") + fromLocal(entry), 111);

    HKEY key = nullptr;
    // Restores the model focused last time. A missing key is no error: the dialog simply opens
    // without that model focused.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, m_memory->key, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        std::uint64_t id = 0;
        DWORD type = 0, size = sizeof id;
        // The value is used only if it is a REG_QWORD of exactly eight bytes; a value of another
        // type or size is ignored, as its bytes would not form a model id.
        if (RegQueryValueExA(key, "IdFocusedModel", nullptr, &type, reinterpret_cast<BYTE*>(&id), &size) == ERROR_SUCCESS &&
            type == REG_QWORD && size == sizeof id)
            m_focused = space->Find(UniqueId::fromValue(id), false);
        RegCloseKey(key);
    }

    // A std::function because the lambda calls itself for the children. It captures locals by
    // reference and is used only within this constructor.
    const std::function<void(QTreeWidgetItem*, Model&)> add = [&](QTreeWidgetItem* item, Model& m) {
        item->setText(0, fromLocal(m.Property().name));
        item->setIcon(0, pictureIcon(m.Property().image, CImageLib::size16));
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(m.GetId().value()));
        for (const ModelPtr& child : m.Children())
            add(new QTreeWidgetItem(item), *child);
        // Sorted once the children are in place. Each level sorts its own children, and the top
        // level is sorted after the loop over the roots.
        item->sortChildren(0, Qt::AscendingOrder);
        // The focused model is compared by address. Its item becomes current before
        // currentItemChanged is connected, so restoring the focus does not run the handler.
        if (&m == m_focused) {
            item->setExpanded(true);
            m_tree->setCurrentItem(item);
        }
    };
    for (const ModelPtr& root : space->Children())
        add(new QTreeWidgetItem(m_tree), *root);
    m_tree->sortItems(0, Qt::AscendingOrder);
    // Scrolling waits until the sorting is done, since sorting can move the item.
    if (m_focused && m_tree->currentItem())
        m_tree->scrollToItem(m_tree->currentItem());

    // Items carry the model's id and not a pointer, so the model is looked up in the space at each
    // change. Losing the current item clears the focus.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        m_focused = item ? m_space->Find(UniqueId::fromValue(item->data(0, Qt::UserRole).toULongLong()), true) : nullptr;
    });
    // A double click sets the model and answers like OK, so ChooseModel returns the model of that
    // row.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_focused = m_space->Find(UniqueId::fromValue(item->data(0, Qt::UserRole).toULongLong()), true);
        accept();
    });
}

// Deleted here, where Memory is a complete type. This happens before the QDialog base is
// destroyed, so the size memory can still remove its event filter from the dialog.
ChooseModelDialog::~ChooseModelDialog() { delete m_memory; }

void ChooseModelDialog::storeFocused()
{
    // With no focused model the value stored earlier stays in the registry.
    if (!m_focused)
        return;
    HKEY key = nullptr;
    // Creates the key if it is not there yet. On failure the focus is just not remembered, and the
    // dialog closes normally.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, m_memory->key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const std::uint64_t id = m_focused->GetId().value();
    // Written as an eight-byte REG_QWORD, the one form that the constructor accepts.
    RegSetValueExA(key, "IdFocusedModel", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
    RegCloseKey(key);
}

void ChooseModelDialog::done(int result)
{
    // OK and Cancel both keep the focused model for the next time.
    storeFocused();
    // Saved while the dialog is still shown; QDialog::done hides it.
    m_memory->size.Save();
    QDialog::done(result);
}

// --- property -------------------------------------------------------------------------------------

ModelPropertyDialog::ModelPropertyDialog(Model* model, QWidget* parent) : QDialog(parent), m_model(model), m_property(model->Property())
{
    setObjectName(QStringLiteral("CPropPagePhModel"));
    setWindowTitle(QString::fromUtf8("Свойства: ") + fromLocal(model->Property().name));
    m_property.shortName = model->Property().shortName;
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("Имя модели:"), this), 0, 0, 1, 2);
    m_name = new QLineEdit(fromLocal(model->Property().name), this);
    m_name->setObjectName(QStringLiteral("1011"));
    m_image = makeImageButton(this, model->Property().image);
    grid->addWidget(m_image, 1, 0);
    grid->addWidget(m_name, 1, 1);
    auto* shortLabel = new QLabel(QString::fromUtf8("Короткое имя модели:"), this);
    // The short name is shown but cannot be edited here; edited() passes it on as it was when the
    // dialog was built.
    shortLabel->setEnabled(false);
    grid->addWidget(shortLabel, 2, 0, 1, 2);
    m_shortName = new QLineEdit(fromLocal(model->Property().shortName), this);
    m_shortName->setObjectName(QStringLiteral("1012"));
    m_shortName->setEnabled(false);
    grid->addWidget(m_shortName, 3, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 4, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Edits go to the dialog's copy. The model itself is changed only by the command that
    // PropertyModel executes after OK.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) { m_property.name = toLocal(text); });
    connect(m_image, &QToolButton::clicked, this, [this] {
        ChooseImageDialog choose(m_property.image, this);
        if (win::execDialog(&choose) == QDialog::Accepted && choose.image() >= 0)
            setImage(choose.image());
    });
}

// Updates the copy and the button together, so the button shows the image that edited() will
// answer.
void ModelPropertyDialog::setImage(int image)
{
    m_property.image = image;
    m_image->setIcon(pictureIcon(image, CImageLib::size32));
}

ModelProperty ModelPropertyDialog::edited() const { return ModelProperty(m_property.name, m_property.shortName, m_property.image); }

// --- the space's side -----------------------------------------------------------------------------

bool Space::RunCreateDialog(ModelProperty& property)
{
    // A handler set in m_createDialog takes the place of the dialog; it works on the caller's
    // property directly and its answer is returned as it is.
    if (m_createDialog)
        return m_createDialog(property);
    // The dialog's values land in a copy first, because `read` runs after Cancel too. The caller's
    // property changes only after OK, and then only in name and image; its short name is kept.
    ModelProperty result = property;
    const int answer = runOnGuiThread<CreateModelDialog>([&] { return new CreateModelDialog(property); },
                                                         [&](CreateModelDialog& d, int) { result = d.property(); });
    if (answer != QDialog::Accepted)
        return false;
    property.name = result.name;
    property.image = result.image;
    return true;
}

void Space::PropertyModel(Model* model)
{
    if (!model)
        return;
    // Holds the model while the dialog is open, since others may drop their references in the
    // meantime.
    SmartPtr<Model> hold(model);
    ModelProperty edited;
    // After OK the command compares the edited values with the model's present ones. If nothing
    // differs, its flags are 0 and Execute neither assigns nor notifies. The temporary SmartPtr
    // owns the command until the end of that statement.
    const int answer = runOnGuiThread<ModelPropertyDialog>([&] { return new ModelPropertyDialog(model); },
                                                           [&](ModelPropertyDialog& d, int) { edited = d.edited(); });
    // The change runs here, on the space's thread, once the dialog is closed.
    if (answer == QDialog::Accepted)
        SmartPtr<CmdModelChangeProperty>(new CmdModelChangeProperty(model, edited))->Execute();
}

// --- choose parameters ----------------------------------------------------------------------------

struct CDlgChooseParameter::Memory {
    WTL::CDialogResizePersist size;
    // The sorted candidates; a row's data is its index here.
    QList<DescribeParameter> candidates;
};

namespace {
QString legacyName(const DescribeParameter& parameter)
{
    // A parameter without a record gets an empty name instead of a failure, so it can still be
    // sorted and listed.
    const CDescribeOfParameter* record = parameter.ptr();
    return record ? QString::fromStdString(cp1251::toUtf8(record->GetName())) : QString();
}
} // namespace

CDlgChooseParameter::CDlgChooseParameter(Space* space, DescribeParameterContainer* parameters, QWidget* parent)
    : QDialog(parent), m_parameters(parameters), m_memory(new Memory)
{
    setObjectName(QStringLiteral("CDlgChooseParameter"));
    setWindowTitle(QString::fromUtf8("Выбор параметров"));
    // The template's 274 x 178 dialog units.
    resize(411, 289);
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("8035"));
    m_list->setViewMode(QListView::ListMode);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The candidates by name, as the user's locale orders words (case counts).
    if (m_parameters) {
        // Each name is converted once and kept beside its parameter, which spares the comparison
        // from doing it again and again. The list holds its own entries, so the container can be
        // cleared and refilled from it.
        QList<std::pair<QString, DescribeParameter>> named;
        for (const DescribeParameter& p : m_parameters->parameters())
            named.append({legacyName(p), p});
        std::sort(named.begin(), named.end(),
                  [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
        // The caller's container is rewritten in sorted order while the dialog is open;
        // `candidates` gets the same order, and done picks the final choice from it.
        m_parameters->clear();
        for (const auto& [name, p] : named) {
            m_parameters->append(p);
            m_memory->candidates.append(p);
        }
    }

    // Without a space there is no registry entry, and the size is neither restored nor saved.
    if (space) {
        CString entry;
        space->GetRegEntry(entry);
        m_memory->size.DlgResize_Init(this, QStringLiteral("HKEY_CURRENT_USER\\") + fromLocal(entry), IDD);
    }
    HIMAGELIST images = CImageLib::GetImageParameters(CImageLib::size16);
    for (int i = 0; i < m_memory->candidates.size(); ++i) {
        const DescribeParameter& p = m_memory->candidates.at(i);
        const CDescribeOfParameter* record = p.ptr();
        // Picture 2 stands for an analog parameter, 3 for a discrete one, and 4 for other types or
        // a missing record. The lock dialog uses the same numbers.
        const int image = !record                                         ? 4
                          : record->type == CDescribeOfParameter::TypeAnalog   ? 2
                          : record->type == CDescribeOfParameter::TypeDiscrete ? 3
                                                                               : 4;
        auto* item = new QListWidgetItem(win::imageListIcon(images, image), legacyName(p), m_list);
        // The index into `candidates` links the row to its parameter; names could not, as two
        // parameters may share one.
        item->setData(Qt::UserRole, i);
        item->setData(Qt::UserRole + 1, image);
    }
    // OK gets the focus in place of the list, so the keyboard can confirm at once.
    m_ok->setFocus();
}

// Runs before the QDialog base is destroyed, so the event filter of the size memory is taken off a
// dialog that still exists.
CDlgChooseParameter::~CDlgChooseParameter() { delete m_memory; }

void CDlgChooseParameter::done(int result)
{
    // Both answers empty the container; OK gives it the selection, in the list's order.
    if (m_parameters) {
        // The container holds the full sorted list at this point and must be emptied before the
        // selection goes in. With A, B and C listed and C clicked before A, the result is A, C.
        m_parameters->clear();
        if (result == QDialog::Accepted)
            for (int row = 0; row < m_list->count(); ++row) {
                QListWidgetItem* item = m_list->item(row);
                if (!item->isSelected())
                    continue;
                // value() answers a default parameter for an index out of range; the null test
                // then skips it. The test on the GID keeps a parameter that is listed twice from
                // being added twice.
                const DescribeParameter p = m_memory->candidates.value(item->data(Qt::UserRole).toInt());
                if (!p.isNull() && !m_parameters->contains(p.gid()))
                    m_parameters->append(p);
            }
    }
    // Comes before QDialog::done, while the window is still shown at the user's size.
    m_memory->size.Save();
    QDialog::done(result);
}

void chooseParameter(Space* space, DescribeParameterContainer& parameters)
{
    // Without widgets no dialog can be shown: nothing was chosen.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The same result as Cancel: callers see an empty container and not their full list of
        // candidates.
        parameters.clear();
        return;
    }
    // `read` has nothing to do because done has already put the choice into the caller's
    // container. The container is touched from the GUI thread, but the calling thread is waiting
    // meanwhile.
    runOnGuiThread<CDlgChooseParameter>(
        [&] { return new CDlgChooseParameter(space, &parameters, QApplication::activeWindow()); },
        [](CDlgChooseParameter&, int) {});
}

void Model::LockParameters()
{
    // Without widgets no dialog can be shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The lockers are made here, where the components live; each has a source of its own, opened
    // by the dialog on the GUI thread.
    CParameterLockerVector lockers;
    for (const ComponentPtr& component : m_components)
        if (component)
            lockers.push_back(SmartPtr<CParameterLocker>(new CParameterLocker(component->GetGID(), component->Source().event())));
    QString entry;
    if (m_space) {
        CString key;
        m_space->GetRegEntry(key);
        entry = QStringLiteral("HKEY_CURRENT_USER\\") + fromLocal(key);
    }
    runOnGuiThread<CDlgLockParameter>(
        [&] { return new CDlgLockParameter(std::move(lockers), entry, LockRowName::Name, QApplication::activeWindow()); },
        [](CDlgLockParameter&, int) {});
}

Model* Space::ChooseModel(Model*)
{
    // focused() is read after Cancel as well, so the answer has to be tested before the model is
    // returned. Null means that the dialog was cancelled or that no model was focused. The
    // argument is not used.
    Model* chosen = nullptr;
    const int answer = runOnGuiThread<ChooseModelDialog>([&] { return new ChooseModelDialog(this); },
                                                         [&](ChooseModelDialog& d, int) { chosen = d.focused(); });
    return answer == QDialog::Accepted ? chosen : nullptr;
}

PHM_END_NAMESPACE
