#pragma once
// The progress window of long exports and transfers: a title bar without close button, always on
// top, no cancel button, deaf to Escape; centred on its parent (or the primary screen, and then
// application-modal). Its owner sets range, value and label and destroys it when the work ends.
// GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QProgressDialog>

class ULVOWIDGETS_API ProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    // `format` is the bar's text format (for example "%v / %m (%p%)"); `show` shows and activates
    // the window at once.
    ProgressDialog(const QString& title, const QString& format, QWidget* parent, bool show);
    ~ProgressDialog() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
