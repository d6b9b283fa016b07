#include "widgets/small/progressdialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

ProgressDialog::ProgressDialog(const QString& title, const QString& format, QWidget* parent, bool show)
    : QProgressDialog(parent)
{
    setWindowTitle(title);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    if (!parent)
        setWindowModality(Qt::ApplicationModal);
    setCancelButton(nullptr);
    setAutoClose(false);
    setAutoReset(false);
    // QProgressDialog shows itself after a delay once a value is set; this window is shown by its
    // owner only.
    setMinimumDuration(1000000000);

    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    setLabel(label);
    auto* bar = new QProgressBar(this);
    bar->setAlignment(Qt::AlignCenter);
    bar->setValue(0);
    bar->setFormat(format);
    setBar(bar);

    resize(500, 50);
    QPoint centre;
    if (parent)
        centre = parent->pos() + parent->rect().center();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        centre = screen->geometry().center();
    move(centre - rect().center());

    if (show) {
        this->show();
        activateWindow();
    }
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}

void ProgressDialog::showEvent(QShowEvent* event) { QProgressDialog::showEvent(event); }
