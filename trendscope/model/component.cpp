#include "trendscope/model/component.h"

#include "trendscope/model/group.h"
#include "trendscope/model/model.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace trendscope {

Component::Component() = default;
Component::~Component() = default;

void Component::attachToGroup(Group* group)
{
    m_group = group;
    m_model = group ? group->model() : nullptr;
    if (group)
        setHistoryRange(group->historyRange());
    m_hotLabels.purgeOld();
}

void Component::detachFromGroup()
{
    m_highlight = false;
    if (m_model) {
        if (m_model->hoverComponent() == this)
            m_model->setHoverComponent(nullptr);
        if (m_model->currentComponent() == this)
            m_model->setCurrentComponent(nullptr);
        if (m_selected)
            m_model->toggleSelection(this);
    }
    m_model = nullptr;
    m_group = nullptr;
}

void Component::paint(QPainter* painter, const QRect& rect)
{
    if (!m_visible)
        return;
    painter->save();
    painter->translate(0, m_verticalOffset);
    QPen pen(m_color, 1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    if (m_highlight || m_selected) {
        QFont font = painter->font();
        font.setBold(true);
        painter->setFont(font);
    }
    draw(painter, rect, 3);
    painter->restore();
}

void Component::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged(visible);
}

void Component::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
}

void Component::setNameCustom(const QString& name)
{
    if (m_nameCustom == name)
        return;
    m_nameCustom = name;
    emit nameCustomChanged();
    if (m_attributeName & 16)
        emit parameterDescribeChanged();
}

void Component::setAttributeName(uint mode)
{
    if (m_attributeName == mode)
        return;
    m_attributeName = mode;
    emit attributeNameChanged();
    emit parameterDescribeChanged();
}

void Component::setShowVertex(bool on)
{
    if (m_showVertex == on)
        return;
    m_showVertex = on;
    emit showVertexChanged(on);
}

void Component::setHighlight(bool on)
{
    const bool flag = on && m_visible;
    if (flag == m_highlight)
        return;
    m_highlight = flag;
    emit highlightChanged(flag);
    if (m_model)
        emit m_model->highlightComponetChanged(this);
}

// ---------------------------------------------------------------------------------------------
ComponentVector ComponentVector::selectAnalog(bool visibleOnly) const
{
    ComponentVector out;
    for (const ComponentPtr& c : *this)
        if (c && c->kind() == Component::Kind::Analog && (!visibleOnly || c->isVisible()))
            out.append(c);
    return out;
}

ComponentVector ComponentVector::selectLogic(bool visibleOnly) const
{
    ComponentVector out;
    for (const ComponentPtr& c : *this)
        if (c && c->kind() == Component::Kind::Logic && (!visibleOnly || c->isVisible()))
            out.append(c);
    return out;
}

void ComponentVector::sort()
{
    std::sort(begin(), end(), [](const ComponentPtr& a, const ComponentPtr& b) {
        if (!a || !b)
            return static_cast<bool>(a) && !b;
        const bool aLogic = a->kind() == Component::Kind::Logic;
        const bool bLogic = b->kind() == Component::Kind::Logic;
        if (aLogic != bLogic)
            return aLogic;
        return a->captionText() < b->captionText();
    });
}

bool ComponentVector::containsComponent(const Component* c) const { return indexOfComponent(c) >= 0; }

int ComponentVector::indexOfComponent(const Component* c) const
{
    for (int i = 0; i < size(); ++i)
        if (at(i).get() == c)
            return i;
    return -1;
}

} // namespace trendscope
