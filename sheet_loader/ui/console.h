#pragma once
// Console: the loader's read-only log, one coloured line per write. It follows the end while the
// user leaves the scroll bar at its bottom; a user who drags the slider away keeps the view where
// it is until the slider is released at the bottom again. Oldest lines drop off past 100000.
#include <QColor>
#include <QPlainTextEdit>
#include <QString>

namespace sheetloader {

class Console : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Console(QWidget* parent);

    bool followsEnd() const { return m_followEnd; }

public slots:
    void write(QString str, QColor color);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void sliderPressed();
    void sliderReleased();

private:
    bool m_sliderPressed = false;
    bool m_followEnd = true;
};

} // namespace sheetloader
