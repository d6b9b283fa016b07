#pragma once
// What the small drawing programs of the suite share: each draws its folder's pictures as PNG
// files from shapes alone (no text, so no display and no fonts are needed) into the folder given on
// its command line. Built as a static library that only those programs link; no deliverable
// carries it.
//
// Use:
//     int main(int argc, char** argv)
//     {
//         return drawkit::run(argc, argv, [](const QString& out) {
//             return drawkit::save(out, "page.png", 16, sheet);
//         });
//     }
#include <QColor>
#include <QString>

#include <functional>

class QPainter;

namespace drawkit {

using Draw = std::function<void(QPainter&)>;

// The outline most pictures draw their shapes with.
inline const QColor kOutline(60, 60, 70);

// Draws `draw` on a transparent `size` x `size` picture, antialiased, in coordinates of a 16 x 16
// picture (scaled to `size`), and writes it as `folder`/`name`. False (with a line on standard
// error) when the file cannot be written.
bool save(const QString& folder, const QString& name, int size, const Draw& draw);
// The same for a 16 x 16 picture.
bool save(const QString& folder, const QString& name, const Draw& draw);

// The program's body: checks for the one argument (the folder; else the usage on standard error
// and 2) and answers 0 when `drawAll` succeeded for it, else 1.
int run(int argc, char** argv, const std::function<bool(const QString& folder)>& drawAll);

} // namespace drawkit
