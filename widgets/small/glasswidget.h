#pragma once
// A translucent overlay that a tool lays over one of its windows while a long operation runs: a
// darkened, striped, blurred snapshot of the parent, a busy indicator, a caption, a message and a
// sub-message in white, the suite's version in the bottom-right corner. While it is up it keeps
// the keyboard focus, so the covered widgets get no input, and it follows the parent's size.
//
// Caption and message changes fade (300 ms out, 500 ms in) in a local event loop: the call
// returns when the fade has ended, while events keep being served. Deleting the overlay from an
// event served meanwhile is safe: the fade ends at once and the call returns without touching it.
// GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QLabel>
#include <QPointer>

class QEventLoop;
class QGraphicsOpacityEffect;
class QProgressIndicator;

// Rich-text captions for the overlay.
ULVOWIDGETS_API QString templateGlassCaption(const QString& caption);
ULVOWIDGETS_API QString templateGlassMessage(const QString& message);
ULVOWIDGETS_API QString templateGlassMessage(const QString& message, const QString& detail);

class ULVOWIDGETS_API GlassWidget : public QLabel {
    Q_OBJECT
public:
    explicit GlassWidget(QWidget* parent);
    GlassWidget(const QString& caption, const QString& message, QWidget* parent);
    ~GlassWidget() override;

    QString caption() const;
    QString message() const;
    QString subMessage() const;
    bool busyIndicatorVisible() const;
    // How many snapshots were rendered (for the tool's tests).
    int snapshotCount() const { return m_snapshots; }

public slots:
    void setCaption(const QString& caption, const QString& message);
    void setCaption(const QString& caption);
    void setMessage(const QString& message);
    void setSubMessage(const QString& text);
    void hideMessage();
    void hideSubMessage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void layoutTexts();
    QPixmap renderSnapshot();
    // Fades the labels between the opacities; false when the overlay died meanwhile.
    bool fade(const QList<QGraphicsOpacityEffect*>& effects, qreal from, qreal to, int ms);

    QWidget* m_parent;
    QLabel* m_caption = nullptr;
    QGraphicsOpacityEffect* m_captionEffect = nullptr;
    QLabel* m_message = nullptr;
    QGraphicsOpacityEffect* m_messageEffect = nullptr;
    QLabel* m_subMessage = nullptr;
    QLabel* m_version = nullptr;
    QProgressIndicator* m_indicator = nullptr;
    bool m_rendering = false;
    int m_snapshots = 0;
    QEventLoop* m_fadeLoop = nullptr;
    bool m_dying = false;
    bool m_focusing = false; // inside our own setFocus(), whose events reach the watched parent

};
