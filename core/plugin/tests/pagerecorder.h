#pragma once
// Records the root trace pages that the core library creates (a test program that links
// pagerecorder.cpp stands in for ulvo::Tracer::createRootPage: the dynamic linker resolves the
// library's call to the program first), with every line written and every name given to them.
#include <QString>
#include <QStringList>

namespace pagerecorder {

struct Line {
    QString text;
    unsigned color;
};

// The names each recorded page had, oldest first, joined by " -> ".
QStringList pageHistories();
// Every line written to any recorded page.
QList<Line> lines();
bool anyLineContains(const QString& part);
void clear();

} // namespace pagerecorder
