#pragma once
// The viewer's status bar (GUI thread): menu prompts on the left, then the number of pages, the
// number of tables, the active page's messages against its capacity, and the local date and
// time. The date and time are written once a second; the message count at most every 250 ms,
// and only after the page announced new messages.
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <utility>

namespace traceulvo {

class StatusBar final : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kClockPeriod = 1000;
    static constexpr int kCountPeriod = 250;

    explicit StatusBar(QWidget* parent = nullptr);

    void setCounts(int pages, int tables);
    // The active page's figures are written now; `active` false empties the pane.
    void setMessageCount(bool active, int messages, int capacity);
    // The active page has new messages: `read` gives its figures at the next tick.
    void messagesPending();
    void setCountSource(std::function<std::pair<int, int>()> read) { m_read = std::move(read); }
    // Writes the date and time panes now.
    void updateClock();

    QString pagesText() const { return m_pages->text(); }
    QString tablesText() const { return m_tables->text(); }
    QString countText() const { return m_count->text(); }
    QString dateText() const { return m_date->text(); }
    QString timeText() const { return m_time->text(); }

private:
    QLabel* pane(const QString& name, const QString& widthTemplate, const QString& icon);

    QLabel* m_pages;
    QLabel* m_tables;
    QLabel* m_count;
    QLabel* m_date;
    QLabel* m_time;
    QTimer m_clock;
    QTimer m_countTimer;
    bool m_pending = false;
    bool m_active = false;
    std::function<std::pair<int, int>()> m_read;
};

} // namespace traceulvo
