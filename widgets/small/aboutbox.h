#pragma once
// The "about" window of every Qt tool, and the build number it shows.
//
// The product's name and edition, its rights notice and the feedback contacts are settings of the
// installation: the group "about" of "about.ini" beside the programs (keys "product", "rights",
// "mail", "phones", UTF-8). Missing keys give neutral texts: the product line is the
// application's name, no rights notice, no contacts (the feedback paragraph is then left out).
#include "widgets/ulvowidgets_api.h"

#include <QString>

class QWidget;

// The build number of the running program, from its version file (platform/win/version.h): of a
// FileVersion "a.b.c.d" the text "c.d", of any other form the whole text, empty without one.
ULVOWIDGETS_API QString buildVersionString();
// The same rule applied to a given FileVersion text.
ULVOWIDGETS_API QString buildVersionFromFileVersion(const QString& fileVersion);

// The body of the box (rich text) and its title, as aboutSystem shows them.
ULVOWIDGETS_API QString aboutSystemTitle(const QString& captionName, const QString& toolName);
ULVOWIDGETS_API QString aboutSystemText(const QString& toolName, const QString& systemInfo);

// Shows the box modally (QMessageBox::about) and returns when it is closed. GUI thread only.
ULVOWIDGETS_API void aboutSystem(QWidget* parent, const QString& toolName, const QString& captionName,
                                 const QString& systemInfo);
