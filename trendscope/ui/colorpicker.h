#pragma once
// The colour choosers of the oscilloscope: a popup list of thirteen named colours followed by
// "More colors..." (the standard colour dialog, whose custom colours are kept per project), and
// its two front ends: ColorAction (an action whose icon shows the colour; the value table's
// "Change color") and ColorEditWidget (a sample, the colour's text and a "..." button; the graph
// property dialog's colour field). GUI thread only.
#include <QAction>
#include <QColor>
#include <QFrame>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>

class QGridLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace trendscope {

struct PickerColor {
    QColor color;
    QString name;
};
// The thirteen colours of the popups, in their order.
const QList<PickerColor>& pickerColors();

// "transparent" (alpha 0), "RGBA(r, g, b, a)" (translucent) or "RGB(r, g, b)".
QString colorToString(const QColor& color);
// The sample picture (the size of ":/Resources/transparent.png") filled with the colour and
// framed in grey.
QPixmap colorSample(const QColor& color);

class ColorPickerItem : public QFrame {
    Q_OBJECT
public:
    ColorPickerItem(const QColor& color, const QString& name, QWidget* parent);

    QColor color() const { return m_color; }
    QString name() const { return m_name; }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);
    bool isHovered() const { return m_hovered; }

public slots:
    void setColor(const QColor& color, const QString& tips);
    void setColor(const QColor& color) { setColor(color, QString()); }

signals:
    void selected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QString m_name;
    bool m_marked = false;
    bool m_hovered = false;
};

class ColorPickerPopup : public QFrame {
    Q_OBJECT
public:
    ColorPickerPopup(const QList<PickerColor>& colors, QWidget* parent);

    void addColorItem(const QColor& color, const QString& name, int index = -1);
    ColorPickerItem* itemByColor(const QColor& color) const;
    void markColor(const QColor& color);
    QColor currentColor() const { return m_currentColor; }
    const QList<ColorPickerItem*>& colorItems() const { return m_colorItems; }

public slots:
    void getColorFromDialog();

signals:
    void selected(const QColor& color);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

protected slots:
    void updateSelected();

private:
    void rebuildLayout();
    QWidget* cellWidget(int row, int column) const;
    void unmarkAllBut(ColorPickerItem* keep);

    QMap<int, QMap<int, QWidget*>> m_cellWidgets;
    QList<ColorPickerItem*> m_colorItems;
    QGridLayout* m_grid = nullptr;
    QColor m_currentColor;
};

class ColorAction : public QAction {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor USER true)
public:
    ColorAction(const QString& nameFileIcon, QObject* parent);
    ~ColorAction() override;

    QColor color() const { return m_color; }
    ColorPickerPopup* popup() const { return m_popup; }
    QMenu* colorMenu() const { return m_menu; }

public slots:
    void setColor(const QColor& color);
    void setToolTip(const QString& strToolTip);
    void setNameFileIcon(const QString& nameFileIcon);

signals:
    void colorChanged(const QColor& color);

protected slots:
    void pickColorChanged(const QColor& color);

private:
    void refreshIcon();
    void refreshToolTip();

    QColor m_color{Qt::black};
    QString m_nameFileIcon;
    QString m_strToolTip;
    QMenu* m_menu = nullptr;
    ColorPickerPopup* m_popup = nullptr;
};

class ColorEditWidget : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor USER true)
public:
    explicit ColorEditWidget(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    ColorPickerPopup* popup() const { return m_popup; }
    QToolButton* button() const { return m_button; }
    QLabel* sampleLabel() const { return m_sample; }
    QLabel* textLabel() const { return m_text; }

    bool eventFilter(QObject* object, QEvent* event) override;

public slots:
    void setColor(const QColor& color);

signals:
    void colorChanged(const QColor& color);

private:
    void refreshView();

    QColor m_color{Qt::black};
    QLabel* m_sample = nullptr;
    QLabel* m_text = nullptr;
    QToolButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    ColorPickerPopup* m_popup = nullptr;
};

} // namespace trendscope
