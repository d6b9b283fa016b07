#include "widgets/small/glasswidget.h"

#include "widgets/small/aboutbox.h"
#include "widgets/small/qprogressindicator.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QEventLoop>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

QString templateGlassCaption(const QString& caption)
{
    return QStringLiteral("<table cellpadding='3'><tr><td align=center valign=middle><font size='+1'><b>%1</b></font>"
                          "</td></tr></table>")
        .arg(caption);
}

QString templateGlassMessage(const QString& message)
{
    return QStringLiteral("<table cellpadding='3'><tr><td align=center valign=middle><table cellpadding='3'><tr>"
                          "<td align=center valign=middle><font><b>%1</b></font></td></tr></table>")
        .arg(message);
}

QString templateGlassMessage(const QString& message, const QString& detail)
{
    return QStringLiteral("<table cellpadding='3'><tr><td align=center valign=middle><table cellpadding='3'><tr>"
                          "<td align=center valign=middle><font><b>%1</b></font></td></tr><tr>"
                          "<td align=center valign=bottom><font size='-1'>%2</font></td></tr></table>")
        .arg(message, detail);
}

GlassWidget::GlassWidget(QWidget* parent) : QLabel(parent), m_parent(parent) { build(); }

GlassWidget::GlassWidget(const QString& caption, const QString& message, QWidget* parent)
    : QLabel(parent), m_parent(parent)
{
    build();
    setCaption(caption, message);
}

GlassWidget::~GlassWidget()
{
    m_parent->removeEventFilter(this);
    if (m_fadeLoop) {
        // Deleted from inside its own fade: that fade ends now, with no new one.
        m_dying = true;
        m_fadeLoop->quit();
        return;
    }
    m_dying = true;
    setCaption(QString(), QString());
}

void GlassWidget::build()
{
    QFont font = QApplication::font();
    font.setPixelSize(15);
    const QString style = QStringLiteral("color:#fff;background-color: rgba(0, 0, 0, 0);");
    auto makeLabel = [&](Qt::Alignment alignment) {
        auto* label = new QLabel(this);
        label->setFont(font);
        label->setStyleSheet(style);
        label->setAlignment(alignment);
        label->setTextFormat(Qt::RichText);
        return label;
    };
    m_caption = makeLabel(Qt::AlignCenter);
    m_caption->setWordWrap(false);
    m_captionEffect = new QGraphicsOpacityEffect(m_caption);
    m_caption->setGraphicsEffect(m_captionEffect);
    m_message = makeLabel(Qt::AlignCenter);
    m_message->setWordWrap(false);
    m_messageEffect = new QGraphicsOpacityEffect(m_message);
    m_message->setGraphicsEffect(m_messageEffect);
    m_subMessage = makeLabel(Qt::AlignHCenter | Qt::AlignTop);
    m_version = makeLabel(Qt::AlignRight | Qt::AlignBottom);
    m_version->setMargin(5);
    m_version->setText(tr("<b>Version: %1</b>").arg(buildVersionString().toHtmlEscaped()));

    m_indicator = new QProgressIndicator(this);
    m_indicator->setColor(Qt::white);
    m_indicator->resize(48, 48);
    m_indicator->startAnimation();

    setFocusPolicy(Qt::StrongFocus);
    m_parent->installEventFilter(this);
    move(0, 0);
    resize(m_parent->size());
    show();
    setFocus();
}

QString GlassWidget::caption() const { return m_caption->text(); }
QString GlassWidget::message() const { return m_message->text(); }
QString GlassWidget::subMessage() const { return m_subMessage->text(); }
bool GlassWidget::busyIndicatorVisible() const { return !m_indicator->isHidden(); }

bool GlassWidget::fade(const QList<QGraphicsOpacityEffect*>& effects, qreal from, qreal to, int ms)
{
    if (effects.isEmpty())
        return true;
    QPointer<GlassWidget> self(this);
    QEventLoop loop;
    auto* group = new QParallelAnimationGroup;
    for (QGraphicsOpacityEffect* effect : effects) {
        auto* animation = new QPropertyAnimation(effect, "opacity", group);
        animation->setDuration(ms);
        animation->setStartValue(from);
        animation->setEndValue(to);
        group->addAnimation(animation);
    }
    connect(group, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    QEventLoop* outer = m_fadeLoop;
    m_fadeLoop = &loop;
    group->start();
    loop.exec();
    // The animations die with the group; an effect that died first stopped its animation.
    delete group;
    if (!self || m_dying) {
        if (self)
            m_fadeLoop = outer;
        return false;
    }
    m_fadeLoop = outer;
    for (QGraphicsOpacityEffect* effect : effects)
        effect->setOpacity(to);
    return true;
}

void GlassWidget::setCaption(const QString& caption, const QString& message)
{
    m_subMessage->clear();
    QList<QGraphicsOpacityEffect*> out;
    if (!m_caption->text().isEmpty())
        out << m_captionEffect;
    if (!m_message->text().isEmpty())
        out << m_messageEffect;
    if (!fade(out, 1, 0, 300))
        return;
    m_caption->setText(caption);
    m_message->setText(message);
    m_indicator->setVisible(!caption.isEmpty() || !message.isEmpty());
    layoutTexts();
    QList<QGraphicsOpacityEffect*> in;
    if (!caption.isEmpty())
        in << m_captionEffect;
    if (!message.isEmpty())
        in << m_messageEffect;
    if (m_dying)
        return;
    fade(in, 0, 1, 500);
}

void GlassWidget::setCaption(const QString& caption) { setCaption(caption, QString()); }

void GlassWidget::setMessage(const QString& message)
{
    m_subMessage->clear();
    if (!m_message->text().isEmpty() && !fade({m_messageEffect}, 1, 0, 300))
        return;
    m_message->setText(message);
    m_indicator->setVisible(!message.isEmpty());
    layoutTexts();
    if (!message.isEmpty())
        fade({m_messageEffect}, 0, 1, 500);
}

void GlassWidget::setSubMessage(const QString& text)
{
    m_subMessage->setText(text);
    layoutTexts();
}

void GlassWidget::hideMessage() { setCaption(QString(), QString()); }

void GlassWidget::hideSubMessage() { setSubMessage(QString()); }

void GlassWidget::layoutTexts()
{
    const int centreX = width() / 2;
    m_caption->adjustSize();
    m_caption->move(centreX - m_caption->width() / 2, height() / 2);
    m_message->adjustSize();
    m_message->move(centreX - m_message->width() / 2, m_caption->geometry().bottom() + 1);
    m_subMessage->adjustSize();
    m_subMessage->move(centreX - m_subMessage->width() / 2, m_message->geometry().bottom() + 1);
    m_version->adjustSize();
    m_version->setGeometry(0, height() - m_version->height(), width(), m_version->height());
}

void GlassWidget::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    m_indicator->setGeometry(width() / 2 - 24, height() / 2 - 32 - 24, 48, 48);
    layoutTexts();
    if (m_rendering)
        return;
    m_rendering = true;
    setPixmap(renderSnapshot());
    m_rendering = false;
}

QPixmap GlassWidget::renderSnapshot()
{
    ++m_snapshots;
    const QSize size = m_parent->size();
    if (size.isEmpty())
        return QPixmap();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    hide();
    m_parent->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    show();

    QBitmap stripes(16, 16);
    stripes.clear();
    {
        QPainter p(&stripes);
        p.setPen(Qt::color1);
        for (int row : {0, 1, 2, 3, 8, 9, 10, 11})
            p.drawLine(0, row, 15, row);
    }
    {
        QPainter p(&image);
        QBrush striped(QColor(0, 0, 0, 48));
        striped.setTexture(stripes);
        striped.setColor(QColor(0, 0, 0, 48));
        p.fillRect(image.rect(), striped);
        p.fillRect(image.rect(), QColor(0, 0, 0, 64));
    }
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(3);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    QImage blurred(size, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    {
        QPainter p(&blurred);
        scene.render(&p, QRectF(blurred.rect()), QRectF(0, 0, size.width(), size.height()));
    }
    return QPixmap::fromImage(blurred);
}

bool GlassWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_parent)
        return QLabel::eventFilter(watched, event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange) {
        move(0, 0);
        resize(m_parent->size());
        return true;
    }
    // Taking the focus sends events to the parent (the widget that had it), which come back here;
    // where the window is not active the focus does not arrive, and without the guard each of
    // them would ask again, until the stack ran out.
    if (!m_dying && !m_focusing && !hasFocus()) {
        m_focusing = true;
        setFocus();
        m_focusing = false;
    }
    return false;
}
