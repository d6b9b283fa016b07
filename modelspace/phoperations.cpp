// The space's model operations that need no packing: creation with a unique name, the choice and
// property dialogs, positions among siblings, lookups by path and parameter, the rollback stack of
// earlier current models and the server addresses.
#include "modelspace/phspace.h"

#include "modelspace/choosephmodeldialog.h"
#include "modelspace/createphmodeldialog.h"
#include "modelspace/propertyphmodeldialog.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }

// Dialogs only where widgets can be: a process without a QApplication takes a dialog's default
// answer (rejected), as the dialog service does.
bool widgetsPossible() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The rollback stack keeps at most this many entries.
constexpr std::size_t kRollbackLimit = 257;

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation, choice, properties, order

bool Space::createModel(const ModelPtr& parent, const QString& name, bool showDialog, const QString& title)
{
    // Looks for the exact name, letter case included, among the registered models of the whole
    // space, not just among the future siblings. Empty register entries are skipped.
    auto bornBySomeone = [this](const QString& text) {
        for (auto it = m_register.cbegin(); it != m_register.cend(); ++it)
            if (it.value() && it.value()->name() == text)
                return true;
        return false;
    };
    QString proposed = name;
    if (bornBySomeone(proposed)) {
        QString candidate;
        // Counts up from 1 until a free name turns up: with "Pump" and "Pump 1" taken, the
        // candidate becomes "Pump 2".
        for (int n = 1;; ++n) {
            candidate = name + QStringLiteral(" %1").arg(n);
            if (!bornBySomeone(candidate))
                break;
        }
        proposed = candidate.simplified();
    }
    if (showDialog) {
        if (!widgetsPossible())
            return false;
        // The dialog receives the list the model will join, and the name it returns replaces the
        // proposal. A rejected dialog leaves before an id or a model exists.
        ModelVector* siblings = parent ? &parent->children() : &m_children;
        CreatePhModelDialog dialog(siblings, proposed, title, nullptr);
        if (win::execDialog(&dialog) != QDialog::Accepted)
            return false;
        proposed = dialog.name();
    }
    const UniqueId id = UniqueId::generate();
    ModelPtr model = parent ? ModelPtr(new Model(proposed, id)) : ModelPtr(new RootModel(proposed, id));
    // Called directly rather than through a signal, so the model stands in its list before it gets
    // its time stamp and becomes current.
    _slotCreateModel(model, parent);
    model->setLastModified(TimeUlvo::systemTime(), true);
    setCurrentModel(model, true);
    QCoreApplication::processEvents();
    return true;
}

Model* Space::chooseModel(const QString& title, Model* initial)
{
    // Null stands both for a process without widgets and for a rejected dialog, so callers must
    // test the result.
    if (!widgetsPossible())
        return nullptr;
    CDlgChoosePhModel dialog(title, this, initial, QApplication::activeWindow());
    if (win::execDialog(&dialog) != QDialog::Accepted)
        return nullptr;
    return dialog.focusedModel();
}

void Space::propertyModel(const ModelPtr& model)
{
    if (!model || !widgetsPossible())
        return;
    PropertyPhModelDialog dialog(model.get(), nullptr);
    win::execDialog(&dialog);
}

int Space::orderModel(const ModelPtr& model) const
{
    // For null the answer is one past the last index of the root list: 3 roots give 3.
    if (!model)
        return int(m_children.size());
    const ModelVector& list = model->parent() ? model->parent()->children() : m_children;
    return list.orderModel(model);
}

// ---------------------------------------------------------------------------------------------
// Lookups

ModelVector Space::allModels() const
{
    // Each root is followed directly by what its allChildren returns. The vector is built anew on
    // each call, so appending to it leaves the space's own lists alone.
    ModelVector all;
    for (const ModelPtr& root : m_children) {
        if (!root)
            continue;
        all.append(root);
        all.append(root->allChildren());
    }
    return all;
}

ModelVector Space::getContextModel(const GID_Par& gid) const
{
    ModelVector found;
    for (const ModelPtr& model : allModels())
        if (model && model->isRegisterComponent(gid))
            found.append(model);
    return found;
}

Model* Space::findModelByPath(const QString& path, const Model* from, QChar separator) const
{
    // Two searches follow: first name by name down the tree, then, if that does not reach the last
    // part, by absolute path through the register. Empty parts are dropped, so a leading or
    // doubled separator does not matter to the first search.
    const QStringList parts = path.split(separator, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    Model* found = nullptr;
    int next = 0;
    const ModelVector* list = &m_children;
    // A first part "$" makes the path relative to `from`, or to the current model when `from` is
    // null. With neither, the list is null and the walk is skipped.
    if (parts.first() == QLatin1String("$")) {
        next = 1;
        const Model* base = from ? from : m_currentModel;
        list = base ? &base->children() : nullptr;
    }
    if (list && next < parts.size()) {
        for (; next < parts.size(); ++next) {
            const ModelPtr model = list->findByName(parts.at(next), Qt::CaseInsensitive);
            if (!model) {
                found = nullptr;
                break;
            }
            // The next part is sought among the children of the model just found, so "A\B" gives
            // the B under A.
            found = model.get();
            list = &model->children();
        }
    }
    // Both conditions count: for "$" alone, `next` equals the number of parts although nothing was
    // found.
    if (found && next == parts.size())
        return found;

    // By the absolute paths, the text losing one leading part after the other.
    QString text = path;
    // For "$\A\B" the texts tried are "$\A\B", "A\B" and "B", so a relative path that fails under
    // its base can still match some model's absolute path.
    while (!text.isEmpty()) {
        for (auto it = m_register.cbegin(); it != m_register.cend(); ++it)
            if (it.value() && it.value()->absolutePath(QStringLiteral("\\")).compare(text, Qt::CaseInsensitive) == 0)
                return it.value();
        const int cut = text.indexOf(separator);
        if (cut < 0)
            break;
        text = text.mid(cut + 1);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Rollback

void Space::pushRollbackActivate(const ModelPtr& model)
{
    if (!model)
        return;
    // Room is made before the push, oldest entries first: 257 entries are cut to 256, and the new
    // one makes 257 again.
    while (m_rollback.size() >= kRollbackLimit)
        m_rollback.pop_front();
    // Just a repeat of the newest entry is dropped: after A, B a second B adds nothing, while A is
    // stored again. Ids are kept instead of pointers, so a deleted model leaves an id that is
    // simply not found.
    if (!m_rollback.empty() && m_rollback.back() == model->id())
        return;
    m_rollback.push_back(model->id());
}

Model* Space::peekRollbackActivate()
{
    // Entries whose model is gone are discarded for good on the way. The first live one stays on
    // the stack, unlike in popRollbackActivate.
    while (!m_rollback.empty()) {
        if (Model* model = findModelById(m_rollback.back()))
            return model;
        m_rollback.pop_back();
    }
    return nullptr;
}

Model* Space::popRollbackActivate()
{
    while (!m_rollback.empty()) {
        // Copied, because pop_back destroys the element it is read from.
        const UniqueId id = m_rollback.back();
        m_rollback.pop_back();
        if (Model* model = findModelById(id))
            return model;
    }
    return nullptr;
}

void Space::goRollback()
{
    if (Model* model = popRollbackActivate()) {
        setCurrentModel(ModelPtr(model), false);
        QCoreApplication::processEvents();
    }
}

QString Space::getRollbackTips()
{
    // The tip is rich text, so the path is escaped: a "<" in a name would otherwise be read as
    // markup.
    if (Model* model = peekRollbackActivate())
        return tr("Back to <b>%1</b>").arg(model->absolutePath(QStringLiteral("\\")).toHtmlEscaped());
    return tr("Back");
}

// ---------------------------------------------------------------------------------------------
// Addresses

QString Space::getUpdateStoragePath()
{
    return QDir::toNativeSeparators(getProjectPath() + QDir::separator() + QStringLiteral("UpdateStorage"));
}

QString Space::withHttpScheme(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return QString();
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return text;
    return QStringLiteral("http://") + text;
}

QString Space::getAddressRepositoryServer(const QString& address)
{
    QString text = withHttpScheme(address);
    if (text.isEmpty())
        return QString();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text + QStringLiteral("/repositorydesktop");
}

} // namespace PHM_GENERATION
} // namespace phm
