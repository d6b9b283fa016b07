#include "explorer/shell/hardware/dialogcustomizehardwaretyvela.h"

#include "explorer/shell/hardware/hardwareparameterdelegate.h"
#include "explorer/shell/hardware/modelhardware.h"
#include "ui_dialogcustomizehardwaretyvela.h"

#include "widgets/sortfilterproxymodel.h"

#include <QCoreApplication>
#include <QHeaderView>

// The pictures live in a static library, whose resource initialiser the linker may drop:
// registered by name, once, before the first form uses them.
static void initHardwareResources() { Q_INIT_RESOURCE(hardware); }

namespace {

void ensureResources()
{
    static const bool registered = [] {
        initHardwareResources();
        return true;
    }();
    (void)registered;
}

} // namespace

DialogCustomizeHardwareTyvela::DialogCustomizeHardwareTyvela(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DialogCustomizeHardwareTyvela>())
{
    ensureResources();
    m_modelHardware = new ModelHadrware(this);
    m_proxyModel = new SortFilterProxyModel(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DialogCustomizeHardwareTyvela"));
    m_ui->setupUi(this);
    m_proxyModel->setSourceModel(m_modelHardware);
    m_ui->treeView->setModel(m_proxyModel);

    auto* delegate = new HardwareParameterDelegate(this);
    delegate->displayMode = 1;
    m_ui->treeView->setItemDelegateForColumn(ModelHadrware::ColumnParameter, delegate);

    connect(m_modelHardware, &ModelHadrware::initializeFinished, this, &DialogCustomizeHardwareTyvela::ready);
    connect(m_ui->buttonCustomize, &QPushButton::clicked, this, &DialogCustomizeHardwareTyvela::customize);
    m_ui->buttonCustomize->setEnabled(m_initialized);
}

DialogCustomizeHardwareTyvela::~DialogCustomizeHardwareTyvela() = default;

QTreeView* DialogCustomizeHardwareTyvela::treeView() const { return m_ui->treeView; }

QPushButton* DialogCustomizeHardwareTyvela::buttonCustomize() const { return m_ui->buttonCustomize; }

void DialogCustomizeHardwareTyvela::ready()
{
    m_ui->treeView->expandAll();
    m_ui->treeView->resizeColumnToContents(ModelHadrware::ColumnObject);
    m_initialized = true;
    m_ui->buttonCustomize->setEnabled(m_initialized);
}

void DialogCustomizeHardwareTyvela::customize()
{
    m_ui->treeView->setEnabled(false);
    m_ui->buttonCustomize->setEnabled(false);
    // The disabled state is painted before the run holds the thread.
    QCoreApplication::processEvents();
    m_modelHardware->customizeAll();
    m_ui->buttonCustomize->setEnabled(true);
    m_ui->treeView->setEnabled(true);
}
