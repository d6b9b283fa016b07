#pragma once
// Find and replace in the names of the parameters the list shows.
//
// replaceAll works on the 8-bit text with letter case significant: occurrences are found left to
// right without overlap, and what the replacement brought in is never searched again ("a" by
// "aa" in "aa" gives "aaaa"); an empty search changes nothing.
//
// ReplaceDlg ("Заменить", GUI thread) asks for the search text, the replacement and where to
// replace (names, short names; both ticked at start, nothing remembered between openings).
// "Выполнить" is enabled by the rule of the last edit:
//   at start         S and W not empty, S != W, and a box ticked
//   "Что:" edited    S not empty and S != W (an empty W then deletes every S)
//   "Чем:" edited    W not empty, W != S, and S not empty
//   a box clicked    a box ticked and S not empty
// Texts compare exactly, letter case included.
//
// replaceIn writes every changed record through the data server, record by record, and sums up:
// a level of access below 4 writes nothing; a name that would no longer fit its record field
// (255 bytes for a name, 59 for a short name) is refused and the record left as it was; a record
// the data server refuses is put back as it was.
#include "core/model/describeparameter.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace replacing {

bool replaceAll(std::string& text, const std::string& search, const std::string& replacement);

enum class Rule { Start, SearchEdited, ReplacementEdited, BoxClicked };
bool canRun(Rule rule, const QString& search, const QString& replacement, bool names, bool shortNames);

struct Request {
    QString search;
    QString replacement;
    bool names = true;
    bool shortNames = true;
};

struct Summary {
    bool accessRefused = false;
    int written = 0;
    int unchanged = 0;
    int tooLong = 0;
    int failed = 0;
};

// The level needed to replace.
constexpr int kReplaceLevel = 4;
Summary replaceIn(const std::vector<DescribeParameter>& records, const Request& request, int level);
// "Заменено в N параметрах…": what was written and what was refused.
QString summaryText(const Summary& summary);

} // namespace replacing

class ReplaceDlg : public QDialog {
public:
    explicit ReplaceDlg(QWidget* parent = nullptr);
    replacing::Request request() const;
    QLineEdit* searchEdit() const { return m_search; }
    QLineEdit* replacementEdit() const { return m_replacement; }
    QCheckBox* namesBox() const { return m_names; }
    QCheckBox* shortNamesBox() const { return m_shortNames; }
    QPushButton* runButton() const { return m_run; }

    // Runs the dialog on the GUI thread (the calling device thread waits, serving its messages);
    // the request on "Выполнить", nothing on "Отменить" or without a display.
    static std::optional<replacing::Request> ask();

private:
    void enableBy(replacing::Rule rule);

    QLineEdit* m_search;
    QLineEdit* m_replacement;
    QCheckBox* m_names;
    QCheckBox* m_shortNames;
    QPushButton* m_run;
};
