#pragma once
// The oscilloscope's fading tool tip: a label shown near a point that fades in over 500 ms, goes
// away 300 ms after its widget is left, at once (fading out) on a click, a wheel turn or a change
// of focus or activation, and by itself after 15 s. At most one exists at a time; a second
// showText while one is visible reuses it. GUI thread only.
#include <QBasicTimer>
#include <QLabel>
#include <QPointer>

class QTimeLine;

namespace trendscope {

class TipLabel : public QLabel {
    Q_OBJECT
public:
    // Shows `text` near `globalPos` for `widget` (may be null); an empty text hides the tip
    // after 300 ms. The same text for the same widget changes nothing.
    static void showText(const QPoint& globalPos, const QString& text, QWidget* widget = nullptr);
    // The tip now alive (visible or fading), null when none.
    static TipLabel* instance();

    ~TipLabel() override;

    QWidget* widget() const { return m_widget; }
    bool isFadingOut() const { return m_fadingOut; }
    bool isHideTimerActive() const { return m_hideTimer.isActive(); }
    bool isExpireTimerActive() const { return m_expireTimer.isActive(); }

    static constexpr int kHideMs = 300;
    static constexpr int kExpireMs = 15000;
    static constexpr int kFadeMs = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TipLabel(const QString& text, QWidget* widget);
    void reuseTip(const QString& text);
    void placeTip(const QPoint& globalPos, QWidget* widget);
    void fadeOut();

    QPointer<QWidget> m_widget;
    QBasicTimer m_hideTimer;
    QBasicTimer m_expireTimer;
    QTimeLine* m_fade = nullptr;
    bool m_fadingOut = false;
};

} // namespace trendscope
