#include "widgets/small/linkbannerwidget.h"

#include <QHBoxLayout>
#include <QLabel>

LinkBannerWidget::LinkBannerWidget(const QString& url, QWidget* parent) : QFrame(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 5, 0);
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">Сайт системы</a>").arg(url.toHtmlEscaped()), this);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    layout->addWidget(label);
}
