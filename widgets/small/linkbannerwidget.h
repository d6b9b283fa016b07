#pragma once
// A one-line link to the system's web site, opened in the desktop's browser.
#include "widgets/ulvowidgets_api.h"

#include <QFrame>

class ULVOWIDGETS_API LinkBannerWidget : public QFrame {
    Q_OBJECT
public:
    LinkBannerWidget(const QString& url, QWidget* parent = nullptr);
};
