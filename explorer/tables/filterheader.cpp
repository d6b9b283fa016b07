/*
 * Puts a row of line editors under a table's column titles and turns their texts into the filter
 * model's column filters. The editors sit in a map keyed by logical column, which filtering,
 * saving, restoring and placing share. A changed text only restarts a single-shot timer; its
 * timeout, or the end of editing, gathers the non-empty texts for the model. Restoring and
 * clearing just set editor texts, so they take the same delayed path. The row occupies the
 * header's bottom viewport margin, and its editors follow the sections as these resize, move or
 * scroll.
 */
#include "explorer/tables/filterheader.h"

#include "explorer/shell/treeproxies.h"

#include <QAction>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace {

QString editorStyle(bool filled)
{
    return QStringLiteral("QLineEdit{  border: 1px solid rgb(224, 224, 224); background-color:%1;}"
                          "QLineEdit:hover{ border: 1px solid black; }")
        .arg(filled ? QStringLiteral("rgb(255,255,230)") : QStringLiteral("rgb(255,255,255)"));
}

} // namespace

FilterHorizontalHeaderView::FilterHorizontalHeaderView(MultiFilterProxyModel* filterModel, QTableView* table)
    : HorizontalHeaderView(table), m_applyTimer(new QTimer(this)), m_clearAction(nullptr)
{
    // The old header's settings are copied first, because setHorizontalHeader() below replaces and
    // deletes it.
    if (QHeaderView* old = table->horizontalHeader()) {
        setSectionsMovable(old->sectionsMovable());
        setSectionsClickable(old->sectionsClickable());
        setHighlightSections(old->highlightSections());
    }
    connect(this, &QHeaderView::sectionResized, this, &FilterHorizontalHeaderView::positionFilterEditors);
    connect(this, &QHeaderView::sectionMoved, this, &FilterHorizontalHeaderView::positionFilterEditors);
    connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &FilterHorizontalHeaderView::positionFilterEditors);
    table->setHorizontalHeader(this);
    setFilterModel(filterModel);
    m_clearAction = new QAction(QIcon(QStringLiteral(":/Resources/filter_delete.png")), tr("Clear filters"), this);
    connect(m_clearAction, &QAction::triggered, this, &FilterHorizontalHeaderView::clearFilters);
    m_applyTimer->setSingleShot(true);
    m_applyTimer->setInterval(500);
    connect(m_applyTimer, &QTimer::timeout, this, &FilterHorizontalHeaderView::applyFilters);
}

FilterHorizontalHeaderView::~FilterHorizontalHeaderView() = default;

void FilterHorizontalHeaderView::setFilterModel(MultiFilterProxyModel* filterModel)
{
    // The same model again changes nothing. A null argument goes on while editors remain: the
    // QPointer also turns null when the model is destroyed, and the editors left from it must
    // still be removed.
    if (filterModel == m_filterModel.data() && (filterModel || m_editors.isEmpty()))
        return;
    m_filterModel = filterModel;
    // Deferred deletion lets this run from within a signal of one of these editors.
    for (QLineEdit* editor : qAsConst(m_editors))
        editor->deleteLater();
    m_editors.clear();
    HorizontalHeaderView::setModel(filterModel);
    m_filterRowHeight = 0;
    if (!filterModel)
        return;
    for (int column = 0; column < filterModel->columnCount(); ++column) {
        QLineEdit* editor = createFilterEditor(column);
        m_filterRowHeight = qMax(m_filterRowHeight, editor->sizeHint().height());
    }
    // The row height is known only once the editors exist, so the margins and positions are
    // computed again here.
    updateGeometries();
}

QLineEdit* FilterHorizontalHeaderView::createFilterEditor(int column)
{
    auto* editor = new QLineEdit(this);
    editor->setPlaceholderText(tr("<empty>"));
    editor->setStyleSheet(editorStyle(false));
    m_editors.insert(column, editor);
    connect(editor, &QLineEdit::editingFinished, this, &FilterHorizontalHeaderView::applyFilters);
    connect(editor, &QLineEdit::textChanged, this, &FilterHorizontalHeaderView::filterTextChanged);
    // A child added to an already visible parent stays hidden until it is shown explicitly.
    editor->show();
    return editor;
}

void FilterHorizontalHeaderView::filterTextChanged(const QString& text)
{
    if (auto* editor = qobject_cast<QLineEdit*>(sender()))
        editor->setStyleSheet(editorStyle(!text.isEmpty()));
    // Restarting makes a burst of keystrokes one filter pass: changes at 0, 200 and 400 ms apply
    // at 900 ms.
    m_applyTimer->stop();
    m_applyTimer->start();
}

void FilterHorizontalHeaderView::applyFilters()
{
    // When editing ends before the timeout, this cancels the pending pass, which would repeat the
    // same work.
    m_applyTimer->stop();
    QHash<int, QString> match;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        // Columns with empty text get no entry, so texts "" and "ab" in columns 0 and 1 become {1:
        // "ab"}, the form compared with the model's filters below.
        if (!it.value()->text().isEmpty())
            match.insert(it.key(), it.value()->text());
    }
    if (m_filterModel) {
        if (match != m_filterModel->filters())
            emit filtersAboutToChange();
        m_filterModel->setFilters(match);
    }
    emit filterChanged();
}

void FilterHorizontalHeaderView::clearFilters()
{
    for (QLineEdit* editor : qAsConst(m_editors))
        editor->setText(QString());
}

QByteArray FilterHorizontalHeaderView::saveFilters(qint32 version) const
{
    QHash<int, QString> texts;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it)
        texts.insert(it.key(), it.value()->text());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QHash writes its count and then key and text pairs, the layout restoreFilters() reads by
    // hand. Three empty editors take 12 + 3 x 8 = 36 bytes.
    out << Marker << version << texts;
    return bytes;
}

bool FilterHorizontalHeaderView::restoreFilters(const QByteArray& bytes, qint32 version)
{
    if (bytes.isEmpty())
        return false;
    QDataStream in(bytes);
    qint32 marker = 0;
    qint32 savedVersion = 0;
    in >> marker >> savedVersion;
    if (in.status() != QDataStream::Ok || marker != Marker || savedVersion != version)
        return false;
    // Read by hand rather than with operator>> of QHash: the count is bounded by the bytes that
    // remain, so a hostile count allocates nothing.
    quint32 count = 0;
    in >> count;
    QHash<int, QString> texts;
    // An entry takes at least 8 bytes, so a count above the total byte size cannot be genuine.
    if (in.status() != QDataStream::Ok || count > quint32(bytes.size()))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        qint32 column = 0;
        QString text;
        in >> column >> text;
        if (in.status() != QDataStream::Ok) {
            texts.clear();
            break;
        }
        texts.insert(column, text);
    }
    // Repeated columns collapse to one entry in the hash, so they fail this test too, as does a
    // table whose column count has changed. No editor has been touched up to here.
    if (texts.size() != m_editors.size())
        return false;
    // An entry for a column without an editor is skipped. The model gets the texts later, through
    // textChanged and the timer.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (QLineEdit* editor = m_editors.value(it.key()))
            editor->setText(it.value());
    }
    return true;
}

QSize FilterHorizontalHeaderView::sizeHint() const
{
    QSize size = HorizontalHeaderView::sizeHint();
    size.setHeight(size.height() + m_filterRowHeight);
    return size;
}

void FilterHorizontalHeaderView::updateGeometries()
{
    // The margin keeps the titles out of the bottom strip; sizeHint() adds the same height, so the
    // titles keep their full room.
    setViewportMargins(0, 0, 0, m_filterRowHeight);
    HorizontalHeaderView::updateGeometries();
    positionFilterEditors();
}

void FilterHorizontalHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    HorizontalHeaderView::paintSection(painter, rect, logicalIndex);
    positionFilterEditor(logicalIndex);
}

void FilterHorizontalHeaderView::initContextMenu(QMenu* menu)
{
    if (!menu)
        return;
    // The editors are asked, not the model, so text still waiting for the timer also enables the
    // action.
    bool any = false;
    for (QLineEdit* editor : qAsConst(m_editors))
        any = any || !editor->text().isEmpty();
    m_clearAction->setEnabled(any);
    menu->addAction(m_clearAction);
    menu->addSeparator();
}

void FilterHorizontalHeaderView::positionFilterEditor(int column) const
{
    QLineEdit* editor = m_editors.value(column);
    if (!editor)
        return;
    // The editor is a child of the header, not of its viewport, so y counts from the header's top.
    // A section at 100 that is 80 wide gets an editor at 101, 77 wide, which leaves the section
    // borders visible.
    editor->setGeometry(sectionViewportPosition(column) + 1, height() - m_filterRowHeight, sectionSize(column) - 3,
                        m_filterRowHeight);
    editor->setVisible(!isSectionHidden(column));
}

void FilterHorizontalHeaderView::positionFilterEditors()
{
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it)
        positionFilterEditor(it.key());
}
