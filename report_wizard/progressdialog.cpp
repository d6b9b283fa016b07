/*
 * Lays out a progress window with two independent bars, a status text and one button. The slots
 * write straight to the widgets, which hold all the progress state, so a caller sets a bar's range
 * before its positions. Pressing the button only emits a signal.
 */
#include "report_wizard/progressdialog.h"

#include "report_wizard/resources.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>

namespace report {

namespace {
// The context is "ProgressDialog", not the class name, so translations must be filed under that
// name; tr() would look elsewhere.
QString trDialog(const char* text) { return QCoreApplication::translate("ProgressDialog", text); }

// A step is taken only while the bar stays inside its range.
void step(QProgressBar* bar)
{
    // At 100 in a range of 0 to 100, next is 101 and the step is dropped. With a range of 0 to 0,
    // the busy look, QProgressBar would accept any value, so the check here is what holds it
    // still.
    const int next = bar->value() + 1;
    if (next >= bar->minimum() && next <= bar->maximum())
        bar->setValue(next);
}
} // namespace

MyProgressDialog::MyProgressDialog(QWidget* parent) : QDialog(parent)
{
    initResources();
    setObjectName(QStringLiteral("ProgressDialog"));
    resize(400, 196);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/pic14.png")));
    setWindowTitle(trDialog("Создание отчета <%1>..."));
    // setModal(true) makes a dialog application-modal if no modality was chosen; with this line it
    // stays window-modal.
    setWindowModality(Qt::WindowModal);
    setModal(true);

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    auto* label2 = new QLabel(trDialog("Общий ход операции"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    grid->addWidget(label2, 0, 0, 1, 2);

    m_common = new QProgressBar(this);
    m_common->setObjectName(QStringLiteral("progressBarCommon"));
    m_common->setValue(0);
    m_common->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_common, 1, 0, 1, 2);

    grid->addItem(new QSpacerItem(20, 18, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0, 1, 2);

    auto* label1 = new QLabel(trDialog("Текущая операция:"), this);
    label1->setObjectName(QStringLiteral("label_1"));
    grid->addWidget(label1, 3, 0, 1, 2);

    m_status = new QLabel(trDialog("TextLabel"), this);
    m_status->setObjectName(QStringLiteral("labelStatus"));
    m_status->setFrameShape(QFrame::StyledPanel);
    // Long status texts wrap onto more lines instead of forcing the window wider.
    m_status->setWordWrap(true);
    grid->addWidget(m_status, 4, 0, 1, 2);

    m_current = new QProgressBar(this);
    m_current->setObjectName(QStringLiteral("progressBar"));
    m_current->setValue(0);
    m_current->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_current, 5, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    // Only the top margin changes, to 10; the other sides keep the layout's own values.
    const QMargins defaults = buttons->contentsMargins();
    buttons->setContentsMargins(defaults.left(), 10, defaults.right(), defaults.bottom());
    // Equal expanding spacers on both sides keep the button centred.
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_abort = new QPushButton(QIcon(QStringLiteral(":/Resources/cross.png")), trDialog("Прервать"), this);
    m_abort->setObjectName(QStringLiteral("buttonAbort"));
    buttons->addWidget(m_abort);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(buttons, 6, 0, 1, 2);

    // The last row absorbs extra height, so the rows above stay together when the window grows.
    grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 7, 0, 1, 2);

    // A title bar without system menu, close, minimize or maximize buttons, above other windows.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);

    connect(m_abort, &QPushButton::clicked, this, &MyProgressDialog::abort);
}

MyProgressDialog::~MyProgressDialog() = default;

void MyProgressDialog::setStatus(QString status) { m_status->setText(status); }
// A range that excludes the current value resets the bar to one below the minimum: at 10,
// setRange(0, 5) gives -1, and the next stepIt shows 0. A value that still fits is kept.
void MyProgressDialog::setRange(int minValue, int maxValue) { m_current->setRange(minValue, maxValue); }
void MyProgressDialog::setPos(int pos) { m_current->setValue(pos); }
void MyProgressDialog::stepIt() { step(m_current); }
void MyProgressDialog::setCommonRange(int minValue, int maxValue) { m_common->setRange(minValue, maxValue); }
void MyProgressDialog::setCommonPos(int pos) { m_common->setValue(pos); }
void MyProgressDialog::stepCommonIt() { step(m_common); }

} // namespace report
