#pragma once
// The horizontal header of the suite's tables: every section gets a small menu button at its
// right edge (drawn while the mouse is over the section); the button and the context menu open a
// menu of the caller's actions for that section, a hook for subclasses, sorting, "Adjust width"
// and a check list that shows or hides columns (the last visible column cannot be hidden).
// GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QHeaderView>
#include <QList>
#include <QMap>
#include <QSet>

class QCheckBox;
class QMenu;

class ULVOWIDGETS_API HorizontalHeaderView : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int MenuButtonWidth = 13;
    static constexpr int MenuButtonSlack = 5;

    explicit HorizontalHeaderView(QWidget* parent = nullptr);
    ~HorizontalHeaderView() override;

    void setModel(QAbstractItemModel* model) override;
    // Logical indexes of the hidden sections.
    QSet<int> hiddenSection() const;
    // The rectangle of a section (viewport position and size, full height) and its menu button.
    QRect sectionRect(int logicalIndex) const;
    QRect buttonMenuRect(int logicalIndex) const;

public slots:
    // Replaces the caller's menu of a section (the old one is deleted later); null removes it.
    void setSectionContextMenu(int section, QMenu* menu);
    void setSectionsVisibleContextMenu(bool visible);

signals:
    void sectionVisibleChanged(int section);
    // A section menu is up (for tests and tools that add to it while it runs).
    void sectionMenuShown(QMenu* menu, int section);

protected:
    // Called while a section menu is built, after the caller's actions; nothing here.
    virtual void initContextMenu(QMenu* menu);
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void showContextMenu(const QPoint& pos);
    void showSectionMenu(int section, const QPoint& pos);
    void actionShowSection(bool checked);
    void updateCheckBoxs();
    void drawMenuButton(QPainter* painter, int logicalIndex, bool active) const;
    int visibleCount() const;

    QMap<int, QMenu*> m_sectionMenus;
    bool m_sectionsVisibleMenu = true;
    QList<QCheckBox*> m_checkBoxes;
};
