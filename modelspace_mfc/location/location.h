#pragma once
// The site variant the installation serves: the value "Location" of the project's registry key,
// upper-cased, read once at construction. A missing value becomes the placeholder
// "set WKS9 or WKS10", which is written back so that the administrator finds the value to set.
#include "modelspace_mfc/generation.h"

#include <QString>

PHM_BEGIN_NAMESPACE

class PHM_API Location {
public:
    Location();
    const QString& location() const { return m_location; }
    bool isLocationWKS9() const { return m_location == QLatin1String("WKS9"); }
    bool isLocationWKS10() const { return m_location == QLatin1String("WKS10"); }

private:
    QString m_location;
};

PHM_END_NAMESPACE
