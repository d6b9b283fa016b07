/*
 * A choice starts in an item (mouse release) or in the popup (key or colour dialog); the popup
 * records it as its current colour, updates the marks and emits selected, and the front end owning
 * the popup stores it, redraws itself, emits colorChanged and hides its menu. In the other
 * direction a front end's setColor hands the colour down through markColor, which emits nothing,
 * so the two directions do not loop. Items are matched by colour value, not by name. Each front
 * end calls markColor right after building its popup, to bring it in step with its own starting
 * colour.
 */
#include "trendscope/ui/colorpicker.h"

#include "core/plugin/applicationconfig.h"
#include "platform/ui/dialogs.h"
#include "platform/winreg/regsettings.h"
#include "trendscope/ui/uiresources.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSpacerItem>
#include <QToolButton>
#include <QWidgetAction>

namespace trendscope {

namespace {

constexpr int kItemWidth = 230;
constexpr int kItemHeight = 22;

// Width 0 and cosmetic keep the line one pixel wide at any painter scale; the callers' frame
// arithmetic counts on that.
QPen greyPen()
{
    QPen pen(Qt::gray, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

// Built on the first call and shared by later ones. Names repeat (two shades are "Синий"), the
// values do not. All are opaque, which markColor relies on, as it compares with the alpha removed.
const QList<PickerColor>& pickerColors()
{
    static const QList<PickerColor> colors{
        {QColor(0, 0, 255), QStringLiteral("Синий")},        {QColor(255, 0, 0), QStringLiteral("Красный")},
        {QColor(0, 128, 0), QStringLiteral("Зелёный")},      {QColor(128, 128, 0), QStringLiteral("Желтый")},
        {QColor(128, 0, 128), QStringLiteral("Фиолетовый")}, {QColor(0, 128, 128), QStringLiteral("Голубой")},
        {QColor(128, 128, 128), QStringLiteral("Серый")},    {QColor(0, 0, 192), QStringLiteral("Синий")},
        {QColor(204, 0, 0), QStringLiteral("Красный")},      {QColor(0, 204, 0), QStringLiteral("Зелёный")},
        {QColor(204, 204, 0), QStringLiteral("Желтый")},     {QColor(204, 0, 204), QStringLiteral("Фиолетовый")},
        {QColor(0, 204, 204), QStringLiteral("Голубой")},
    };
    return colors;
}

// Alpha is printed as 0..255, not as a fraction: QColor(255, 0, 0, 128) gives "RGBA(255, 0, 0,
// 128)". Alpha 0 is tested first, so red, green and blue do not appear for it.
QString colorToString(const QColor& color)
{
    if (color.alpha() == 0)
        return QObject::tr("transparent");
    if (color.alphaF() < 1.0)
        return QStringLiteral("RGBA(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
    return QStringLiteral("RGB(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

QPixmap colorSample(const QColor& color)
{
    initUiResources();
    QPixmap sample(QStringLiteral(":/Resources/transparent.png"));
    QPainter painter(&sample);
    painter.setBrush(QBrush(color, Qt::SolidPattern));
    painter.setPen(greyPen());
    // A one-pixel pen covers one pixel more than the size given, hence the - 1: a sample 16 pixels
    // wide is framed from column 0 to 15. The brush blends over the loaded picture, which shows
    // through a translucent colour.
    painter.drawRect(0, 0, sample.width() - 1, sample.height() - 1);
    return sample;
}

// ---------------------------------------------------------------------------------------------
ColorPickerItem::ColorPickerItem(const QColor& color, const QString& name, QWidget* parent) : QFrame(parent), m_name(name)
{
    setFixedSize(kItemWidth, kItemHeight);
    // Without tracking, move events come only while a button is held, and the focus would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setColor(color, name);
}

void ColorPickerItem::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

void ColorPickerItem::setColor(const QColor& color, const QString& tips)
{
    m_color = color;
    // The name is escaped because the tool tip is rich text. Both arguments are put in by one arg
    // call, so a "%2" inside the name is not replaced.
    setToolTip(QStringLiteral("<b>%1</b><br>%2").arg(tips.toHtmlEscaped(), colorToString(color)));
    update();
}

void ColorPickerItem::mousePressEvent(QMouseEvent*)
{
    setFocus();
    update();
}

// Takes the focus along with the pointer, so the arrow keys go on from the item under it.
void ColorPickerItem::mouseMoveEvent(QMouseEvent*)
{
    setFocus();
    update();
}

void ColorPickerItem::mouseReleaseEvent(QMouseEvent*)
{
    // Marked before the signal, so that updateSelected has only the other items to unmark.
    m_marked = true;
    update();
    emit selected();
}

void ColorPickerItem::enterEvent(QEvent*)
{
    m_hovered = true;
    update();
}

void ColorPickerItem::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

// Nested frames; across the 230 pixels of an item the focus frame lies at 0 and 229, the mark at 1
// and 228, the grey border at 3 and 226, the colour fills 4..225. The hover highlight is filled
// first and stays visible only around the grey border.
void ColorPickerItem::paintEvent(QPaintEvent*)
{
    initUiResources();
    QPainter p(this);
    const int w = width(), h = height();
    if (m_hovered)
        p.fillRect(0, 0, w, h, palette().highlight());
    if (m_marked) {
        QPen black(Qt::black);
        black.setCosmetic(true);
        p.setPen(black);
        p.drawRect(1, 1, w - 3, h - 3);
    }
    p.setPen(greyPen());
    p.drawRect(3, 3, w - 7, h - 7);
    const QRect colour(4, 4, w - 8, h - 8);
    // The picture is tiled under a translucent colour to make its alpha visible; an opaque colour
    // would cover it.
    if (m_color.alphaF() < 1.0)
        p.fillRect(colour, QBrush(QPixmap(QStringLiteral(":/Resources/chess-shield.png"))));
    p.fillRect(colour, QBrush(m_color, Qt::SolidPattern));
    if (hasFocus()) {
        p.setPen(greyPen());
        p.drawRect(0, 0, w - 1, h - 1);
    }
}

// ---------------------------------------------------------------------------------------------
ColorPickerPopup::ColorPickerPopup(const QList<PickerColor>& colors, QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < colors.size(); ++i)
        addColorItem(colors.at(i).color, colors.at(i).name, i);
    rebuildLayout();
    update();
}

// Compares exactly, alpha included; a translucent colour finds none of the opaque items.
ColorPickerItem* ColorPickerPopup::itemByColor(const QColor& color) const
{
    for (ColorPickerItem* item : m_colorItems)
        if (item && item->color() == color)
            return item;
    return nullptr;
}

// A colour already listed gets no second item: the existing one takes the focus and the mark. When
// the current colour belongs to no item, as for the first one added, the new item becomes the
// current one.
void ColorPickerPopup::addColorItem(const QColor& color, const QString& name, int index)
{
    ColorPickerItem* existing = itemByColor(color);
    ColorPickerItem* last = itemByColor(m_currentColor);
    if (existing) {
        if (last && last != existing)
            last->setMarked(false);
        existing->setFocus();
        existing->setMarked(true);
        return;
    }
    auto* item = new ColorPickerItem(color, name, this);
    if (!last) {
        item->setMarked(true);
        m_currentColor = color;
    } else {
        last->setMarked(false);
    }
    item->setFocus();
    connect(item, &ColorPickerItem::selected, this, &ColorPickerPopup::updateSelected);
    // An index outside 0..size, such as the default -1, appends.
    if (index < 0 || index > m_colorItems.size())
        m_colorItems.append(item);
    else
        m_colorItems.insert(index, item);
}

void ColorPickerPopup::rebuildLayout()
{
    m_cellWidgets.clear();
    // A widget holds one layout at a time, so the old grid must go first. The items are children
    // of the popup, not of the grid, and survive this.
    delete m_grid;
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setSpacing(0);
    int row = 0;
    for (ColorPickerItem* item : m_colorItems) {
        if (!item)
            continue;
        m_grid->addWidget(item, row, 0);
        // Mirrors the grid position for cellWidget; the row advances only for items placed, so no
        // row stays empty.
        m_cellWidgets[row][0] = item;
        ++row;
    }
    updateGeometry();
}

QWidget* ColorPickerPopup::cellWidget(int row, int column) const
{
    // constFind does not insert a missing row. An empty cell answers null, which the callers test
    // for.
    const auto r = m_cellWidgets.constFind(row);
    if (r == m_cellWidgets.constEnd())
        return nullptr;
    return r->value(column, nullptr);
}

void ColorPickerPopup::markColor(const QColor& color)
{
    // The alpha is dropped first: RGBA(255, 0, 0, 128) marks the item RGB(255, 0, 0). A colour
    // outside the list leaves all items unmarked but still becomes the current one, from which the
    // dialog starts.
    QColor opaque = color;
    opaque.setAlphaF(1.0);
    for (ColorPickerItem* item : m_colorItems)
        if (item)
            item->setMarked(item->color() == opaque);
    m_currentColor = opaque;
}

void ColorPickerPopup::unmarkAllBut(ColorPickerItem* keep)
{
    for (ColorPickerItem* item : m_colorItems)
        if (item && item != keep)
            item->setMarked(false);
}

void ColorPickerPopup::updateSelected()
{
    // sender() is the clicked item only while the slot runs from its signal; without it nothing is
    // emitted.
    auto* item = qobject_cast<ColorPickerItem*>(sender());
    unmarkAllBut(item);
    if (item) {
        m_currentColor = item->color();
        emit selected(m_currentColor);
    }
}

// Items do not handle keys, so presses on them arrive here, at their parent. The focused item's
// cell is found, moved by the key, and the item there gets the focus; moving neither marks nor
// emits. With no item focused the walk starts from row 0, column 0.
void ColorPickerPopup::keyPressEvent(QKeyEvent* event)
{
    const int rows = m_grid ? m_grid->rowCount() : 0;
    const int columns = m_grid ? m_grid->columnCount() : 0;
    int row = 0, column = 0;
    bool found = false;
    for (int r = 0; r < rows && !found; ++r)
        for (int c = 0; c < columns && !found; ++c)
            if (QWidget* w = cellWidget(r, c); w && w->hasFocus()) {
                row = r;
                column = c;
                found = true;
            }

    // Does what a mouse release does, but without the item's signal, so updateSelected does not
    // run and the choice is emitted once.
    auto choose = [&] {
        if (auto* item = qobject_cast<ColorPickerItem*>(cellWidget(row, column))) {
            item->setMarked(true);
            unmarkAllBut(item);
            m_currentColor = item->color();
            emit selected(m_currentColor);
        }
    };
    switch (event->key()) {
    case Qt::Key_Left:
        // rebuildLayout fills a single column, so Left goes a row back like Up: from row 3 to row
        // 2.
        if (column > 0)
            --column;
        else if (row > 0) {
            --row;
            column = columns - 1;
        }
        break;
    case Qt::Key_Up:
        if (row > 0)
            --row;
        else
            column = 0;
        break;
    case Qt::Key_Right:
        if (column < columns - 1 && cellWidget(row, column + 1))
            ++column;
        else if (row < rows - 1) {
            ++row;
            column = 0;
        }
        break;
    case Qt::Key_Down:
        if (row < rows - 1) {
            if (cellWidget(row + 1, column)) {
                ++row;
            } else {
                for (int i = 1; i < columns; ++i)
                    if (!cellWidget(row + 1, i)) {
                        ++row;
                        column = i - 1;
                        break;
                    }
            }
        } else {
            // No row is left below, so Down on the last one (row 12 of thirteen colours) chooses
            // it.
            choose();
        }
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose();
        break;
    default:
        // Left to the parent, Escape for instance; the return skips the focus change below.
        event->ignore();
        return;
    }
    if (QWidget* w = cellWidget(row, column))
        w->setFocus();
}

void ColorPickerPopup::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    bool found = false;
    const int rows = m_grid ? m_grid->rowCount() : 0;
    const int columns = m_grid ? m_grid->columnCount() : 0;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            if (auto* item = qobject_cast<ColorPickerItem*>(cellWidget(r, c)); item && item->color() == m_currentColor) {
                item->setFocus();
                item->setMarked(true);
                found = true;
            }
    // With the current colour not in the list, the popup takes the focus itself and so still
    // receives the keys.
    if (!found)
        setFocus();
}

// QColorDialog's custom colours are static, shared by the whole program, so they are loaded from
// the settings before the dialog is built. They are written back whatever its result: those edited
// before a cancel are kept too.
void ColorPickerPopup::getColorFromDialog()
{
    const std::unique_ptr<QSettings> settings = win::openRegistrySettings(getPathRegistryProject());
    const int stored = settings->beginReadArray(QStringLiteral("userColorDialog"));
    // Bounded by both counts: surplus stored entries are skipped, and a shorter array leaves the
    // remaining slots as they are.
    for (int i = 0; i < stored && i < QColorDialog::customCount(); ++i) {
        settings->setArrayIndex(i);
        const QVariant value = settings->value(QStringLiteral("color"));
        QColor colour;
        if (value.canConvert<QColor>())
            colour = value.value<QColor>();
        QColorDialog::setCustomColor(i, colour);
    }
    settings->endArray();

    QColorDialog dialog(m_currentColor, parentWidget());
    if (win::execDialog(&dialog) == QDialog::Accepted) {
        m_currentColor = dialog.selectedColor();
        // The chosen colour need not be in the list. A listed one gets its mark back from the
        // front end's markColor or at the next showEvent.
        unmarkAllBut(nullptr);
        emit selected(m_currentColor);
    }

    settings->beginWriteArray(QStringLiteral("userColorDialog"), QColorDialog::customCount());
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        settings->setArrayIndex(i);
        settings->setValue(QStringLiteral("color"), QColorDialog::customColor(i));
    }
    settings->endArray();
}

// ---------------------------------------------------------------------------------------------
ColorAction::ColorAction(const QString& nameFileIcon, QObject* parent) : QAction(parent), m_nameFileIcon(nameFileIcon)
{
    initUiResources();
    refreshIcon();
    refreshToolTip();
    // A QMenu takes only a widget as parent and this is none, so the destructor has to delete it.
    // The popup goes with it: the menu owns the holder, and the holder its default widget.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("osc::menuColorAction"));
    setMenu(m_menu);
    m_popup = new ColorPickerPopup(pickerColors(), m_menu);
    // Black, the starting colour, is not among the thirteen, so this leaves no item marked.
    m_popup->markColor(m_color);
    auto* more = new QAction(QIcon(QStringLiteral(":/Resources/color.png")), tr("More colors..."), this);
    auto* holder = new QWidgetAction(m_menu);
    holder->setDefaultWidget(m_popup);
    m_menu->addAction(holder);
    m_menu->addAction(more);
    connect(m_popup, &ColorPickerPopup::selected, this, &ColorAction::pickColorChanged);
    connect(more, &QAction::triggered, m_popup, &ColorPickerPopup::getColorFromDialog);
}

ColorAction::~ColorAction()
{
    setMenu(nullptr);
    delete m_menu;
}

void ColorAction::refreshIcon()
{
    if (m_nameFileIcon.isEmpty()) {
        setIcon(QIcon(colorSample(m_color)));
        return;
    }
    QPixmap base(m_nameFileIcon);
    // A picture that did not load cannot be painted on; the icon is then empty. Otherwise the
    // colour fills rows 12..15, the bottom quarter of a 16 x 16 picture.
    if (!base.isNull()) {
        QPainter painter(&base);
        painter.fillRect(QRect(0, 12, 16, 4), m_color);
    }
    setIcon(QIcon(base));
}

// The qualified call is needed: this class's own setToolTip would take the composed text for the
// base text and call back here without end.
void ColorAction::refreshToolTip() { QAction::setToolTip(QStringLiteral("%1 (%2)").arg(m_strToolTip, colorToString(m_color))); }

// The popup already holds this colour, so markColor is not called, unlike in setColor. Choosing
// the same colour again emits colorChanged again.
void ColorAction::pickColorChanged(const QColor& color)
{
    m_color = color;
    refreshIcon();
    refreshToolTip();
    emit colorChanged(m_color);
    m_menu->hide();
}

void ColorAction::setColor(const QColor& color)
{
    // The return on an unchanged colour also ends the loop when a receiver of colorChanged sets
    // the same colour back.
    if (!color.isValid() || color == m_color)
        return;
    m_color = color;
    refreshIcon();
    refreshToolTip();
    emit colorChanged(m_color);
    m_menu->hide();
    m_popup->markColor(m_color);
}

void ColorAction::setNameFileIcon(const QString& nameFileIcon)
{
    if (nameFileIcon == m_nameFileIcon)
        return;
    m_nameFileIcon = nameFileIcon;
    refreshIcon();
}

void ColorAction::setToolTip(const QString& strToolTip)
{
    if (strToolTip == m_strToolTip)
        return;
    m_strToolTip = strToolTip;
    refreshToolTip();
}

// ---------------------------------------------------------------------------------------------
ColorEditWidget::ColorEditWidget(QWidget* parent) : QFrame(parent)
{
    initUiResources();
    m_sample = new QLabel;
    m_text = new QLabel;
    m_button = new QToolButton(this);
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sample);
    layout->addWidget(m_text);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Ignored));
    layout->addWidget(m_button);

    m_text->setIndent(5);
    m_button->setFixedWidth(20);
    m_button->setText(tr("..."));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { width: 0px; }"));
    m_button->installEventFilter(this);

    // Needs only the two labels, so it can run before the menu and the popup exist; setColor uses
    // both of them.
    refreshView();
    // Focus given to the frame goes to the button, and the frame takes over the button's policy so
    // that it is reached in the same ways.
    setFocusProxy(m_button);
    setFocusPolicy(m_button->focusPolicy());

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("osc::menuColorEditWidget"));
    m_button->setMenu(m_menu);
    m_popup = new ColorPickerPopup(pickerColors(), m_menu);
    m_popup->markColor(m_color);
    connect(m_popup, &ColorPickerPopup::selected, this, &ColorEditWidget::setColor);
    auto* more = new QAction(QIcon(QStringLiteral(":/Resources/color.png")), tr("More colors..."), this);
    connect(more, &QAction::triggered, m_popup, &ColorPickerPopup::getColorFromDialog);
    auto* holder = new QWidgetAction(m_menu);
    holder->setDefaultWidget(m_popup);
    m_menu->addAction(holder);
    m_menu->addAction(more);
}

void ColorEditWidget::refreshView()
{
    m_sample->setPixmap(colorSample(m_color));
    m_text->setText(colorToString(m_color));
}

void ColorEditWidget::setColor(const QColor& color)
{
    if (color.isValid() && color != m_color) {
        m_color = color;
        m_popup->markColor(m_color);
        refreshView();
        emit colorChanged(m_color);
    }
    // Outside the condition, so that picking the current colour again closes the menu too.
    m_menu->hide();
}

// Keeps these three keys from the button: true stops the event here, and ignore() leaves it
// unaccepted, so Qt offers it to the parent widget, where a dialog can act on it. Other keys, such
// as Space, still reach the button.
bool ColorEditWidget::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_button && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->ignore();
            return true;
        }
    }
    return QFrame::eventFilter(object, event);
}

} // namespace trendscope
