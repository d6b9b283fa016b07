/*
 * Builds the form's controls and joins them to the callbacks. Signals of the edits and buttons go
 * out through the callbacks, while apply brings a whole state in and writes the edits through
 * setQuietly, so that text from the model is not reported back as an edit.
 */
#include "sheet_loader_mfc/frame/formwidget.h"

#include "platform/mfc/qcodepage.h"
#include "sheet_loader_mfc/frame/formpage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace sheetloader {

namespace {

QString text(const CString& s) { return cp1251::toQString(s.view()); }

// Sets an edit's text without calling back: the text comes from the model already.
void setQuietly(QLineEdit* edit, const QString& value)
{
    // Equal text is left alone because setText moves the cursor to the end and clears the undo
    // history, which would disturb typing whenever the engineer's own text comes back.
    if (edit->text() == value)
        return;
    // The earlier blocking state is kept and put back, so a caller that had blocked the signals
    // itself still finds them blocked.
    const bool blocked = edit->blockSignals(true);
    edit->setText(value);
    edit->blockSignals(blocked);
}

QPushButton* chooser(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("..."), parent);
    button->setFixedWidth(24);
    return button;
}

} // namespace

// The controls are children of this widget, which deletes them with itself; the destructor has
// nothing to do.
FormWidget::FormWidget(QWidget* parent)
    : QWidget(parent), m_path(new QLineEdit(this)), m_fileButton(chooser(this)), m_categoryName(new QLineEdit(this)),
      m_category(new QLineEdit(this)), m_categoryButton(chooser(this)), m_moduleName(new QLineEdit(this)),
      m_module(new QLineEdit(this)), m_moduleButton(chooser(this)), m_log(new QPlainTextEdit(this)),
      m_progress(new QProgressBar(this))
{
    m_categoryName->setReadOnly(true);
    m_moduleName->setReadOnly(true);
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Zero means no limit. With a limit the oldest lines would be dropped, and the comparison in
    // apply would then find a difference every time.
    m_log->setMaximumBlockCount(0);
    m_progress->setVisible(false);
    m_progress->setTextVisible(false);

    auto* grid = new QGridLayout(this);
    const auto label = [this](const QString& t) {
        auto* l = new QLabel(t, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    grid->addWidget(label(QStringLiteral("Путь к файлу:")), 0, 0);
    grid->addWidget(m_path, 0, 1, 1, 2);
    grid->addWidget(m_fileButton, 0, 3);
    grid->addWidget(label(QStringLiteral("Категория параметров:")), 1, 0);
    grid->addWidget(m_categoryName, 1, 1);
    grid->addWidget(m_category, 1, 2);
    grid->addWidget(m_categoryButton, 1, 3);
    grid->addWidget(label(QStringLiteral("Имя модуля:")), 2, 0);
    grid->addWidget(m_moduleName, 2, 1);
    grid->addWidget(m_module, 2, 2);
    grid->addWidget(m_moduleButton, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Информационные сообщения:"), this), 3, 0, 1, 4);
    grid->addWidget(m_log, 4, 0, 1, 4);
    grid->addWidget(m_progress, 5, 0, 1, 4);
    // Spare width is shared three to one between the name and the id columns, and the log's row
    // takes the spare height.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);

    // textChanged is also raised by setText, hence the blocking in setQuietly. Each callback is
    // tested when its signal comes, so it may be set after construction or left empty.
    connect(m_path, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (onPathEdited)
            onPathEdited(t);
    });
    connect(m_category, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (onCategoryEdited)
            onCategoryEdited(t);
    });
    connect(m_module, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (onModuleEdited)
            onModuleEdited(t);
    });
    connect(m_fileButton, &QPushButton::clicked, this, [this] {
        if (onChooseFile)
            onChooseFile();
    });
    connect(m_categoryButton, &QPushButton::clicked, this, [this] {
        if (onChooseCategory)
            onChooseCategory();
    });
    connect(m_moduleButton, &QPushButton::clicked, this, [this] {
        if (onChooseModule)
            onChooseModule();
    });
}

FormWidget::~FormWidget() = default;

void FormWidget::apply(const FormState& state)
{
    setQuietly(m_path, text(state.fileName));
    setQuietly(m_category, text(state.categoryText));
    setQuietly(m_categoryName, text(state.categoryName));
    setQuietly(m_module, text(state.moduleText));
    setQuietly(m_moduleName, text(state.moduleName));
    // The log's texts carry their own "\r\n".
    QString log = text(state.log);
    // The edit gives its text back with "\n" alone; with "\r" kept, the comparison below would
    // differ on every call.
    log.remove(QLatin1Char('\r'));
    // An unchanged log is not rewritten, so a mere progress step keeps the engineer's scroll
    // position and selection.
    if (m_log->toPlainText() != log) {
        m_log->setPlainText(log);
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    }
    // The range goes first because the bar ignores a value outside it: with 0 to 100 still set,
    // position 300 of 500 would be lost.
    m_progress->setRange(state.progressLow, state.progressHigh);
    m_progress->setValue(state.progressPosition);
    m_progress->setVisible(state.progressVisible);
}

} // namespace sheetloader
