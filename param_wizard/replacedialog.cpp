// Find and replace in parameter names.
#include "param_wizard/replacedialog.h"

#include "core/model/dataserverlink.h"
#include "core/types/stringconvert.h"
#include "platform/ui/dialogs.h"
#include "runtime/aids/guicall_p.h"
#include "runtime/records/describe.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace replacing {

// Replaces text in the names and short names of parameter records and asks the user what to
// replace. ReplaceDlg::ask runs the dialog and hands back a Request, replaceIn applies it record
// by record, and summaryText turns the counts into a message. The dialog sets its run button
// through canRun, and ask looks at that button once more before it takes an answer. replaceIn does
// not consult canRun: with neither box ticked it simply counts every record that is not null as
// unchanged.
bool replaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    // find matches an empty string at any position, so without this exit the loop would never end.
    if (search.empty())
        return false;
    bool changed = false;
    std::size_t position = 0;
    while ((position = text.find(search, position)) != std::string::npos) {
        text.replace(position, search.size(), replacement);
        // Steps over the replacement, so text that forms across its edge is left alone: "ab" by
        // "b" in "aab" matches at 1, gives "ab" and goes on from 2, where nothing is found. An
        // empty replacement does not move the position, but the text gets shorter, so the loop
        // still ends.
        position += replacement.size();
        changed = true;
    }
    return changed;
}

// The same texts can give different answers, as only the conditions of the given rule count. With
// "a" to search, an empty replacement and both boxes ticked, Start and ReplacementEdited say no,
// SearchEdited and BoxClicked say yes.
bool canRun(Rule rule, const QString& s, const QString& w, bool names, bool shortNames)
{
    switch (rule) {
    case Rule::Start: return !s.isEmpty() && !w.isEmpty() && s != w && (names || shortNames);
    case Rule::SearchEdited: return !s.isEmpty() && s != w;
    case Rule::ReplacementEdited: return !w.isEmpty() && w != s && !s.isEmpty();
    case Rule::BoxClicked: return (names || shortNames) && !s.isEmpty();
    }
    return false;
}

namespace {

// Windows-1251 takes one byte a character, so the sizes of these strings compare directly with the
// sizes of the record fields.
std::string bytes(const QString& text)
{
    const QByteArray encoded = TextCodecWindows1251::instance()->fromUnicode(text);
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

// The field's new text when the search changed it and it still fits; `fits` false when it
// would not.
template <std::size_t N>
bool replaced(const char (&field)[N], const Request& request, std::string& out, bool& fits)
{
    // strnlen stops at N, so a field filled to its last byte without a terminator is not read past
    // its end.
    out.assign(field, strnlen(field, N));
    fits = true;
    // `fits` is still true here, so a text without a match is never counted as too long.
    if (!replaceAll(out, bytes(request.search), bytes(request.replacement)))
        return false;
    // Strictly less, to leave a byte for the terminating NUL: a field of 60 bytes takes 59 and
    // refuses 60.
    fits = out.size() < N;
    return true;
}

} // namespace

// Unless access is refused, every element ends in exactly one of the four counts, so written,
// unchanged, tooLong and failed add up to the size of `records`. A null record counts as failed.
Summary replaceIn(const std::vector<DescribeParameter>& records, const Request& request, int level)
{
    Summary summary;
    if (level < kReplaceLevel) {
        summary.accessRefused = true;
        return summary;
    }
    for (const DescribeParameter& parameter : records) {
        auto* record = static_cast<CDescribeOfParameter*>(parameter.ptr());
        if (!record) {
            ++summary.failed;
            continue;
        }
        std::string name, shortName;
        bool nameFits = true, shortFits = true;
        // With its box off a field is not looked at: its text stays empty and its fits flag keeps
        // the initial true, so it cannot hold back a change to the other field.
        const bool nameChanged = request.names && replaced(record->name, request, name, nameFits);
        const bool shortChanged = request.shortNames && replaced(record->shortName, request, shortName, shortFits);
        if (!nameChanged && !shortChanged) {
            ++summary.unchanged;
            continue;
        }
        // A text that no longer fits is refused whole: the record is not cut, nor half written.
        if (!nameFits || !shortFits) {
            ++summary.tooLong;
            continue;
        }
        // Copied before the setters run, because the record itself is changed in place and the old
        // texts are needed if the write is refused.
        const std::string oldName = record->GetName();
        const std::string oldShort = record->GetShortName();
        if (nameChanged)
            record->SetName(name.c_str());
        if (shortChanged)
            record->SetShortName(shortName.c_str());
        if (parameter.update()) {
            ++summary.written;
            continue;
        }
        // Both are put back without asking which one changed; for an untouched field this sets the
        // text it already has.
        record->SetName(oldName.c_str());
        record->SetShortName(oldShort.c_str());
        ++summary.failed;
    }
    // The lists the writes opened on this thread are not kept past the command.
    model::releaseWriteBackLists();
    return summary;
}

// Written and unchanged are shown even when zero, the two refusals only when there are some.
// Counts of 3 written, 2 unchanged and 1 too long give three sentences; the leading space in each
// added part separates them.
QString summaryText(const Summary& summary)
{
    if (summary.accessRefused)
        return QString::fromUtf8("Недостаточно прав для замены: нужен уровень доступа %1").arg(kReplaceLevel);
    QString text = QString::fromUtf8("Заменено в параметрах: %1. Без изменений: %2.").arg(summary.written).arg(summary.unchanged);
    if (summary.tooLong)
        text += QString::fromUtf8(" Не заменено, имя слишком длинное: %1.").arg(summary.tooLong);
    if (summary.failed)
        text += QString::fromUtf8(" Не записано сервером: %1.").arg(summary.failed);
    return text;
}

} // namespace replacing

ReplaceDlg::ReplaceDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ReplaceDlg"));
    setWindowTitle(QString::fromUtf8("Заменить"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_replacement = new QLineEdit(this);
    m_replacement->setObjectName(QStringLiteral("replacement"));
    m_names = new QCheckBox(QString::fromUtf8("Заменять в имени параметра"), this);
    m_names->setObjectName(QStringLiteral("names"));
    m_names->setChecked(true);
    m_shortNames = new QCheckBox(QString::fromUtf8("Заменять а коротком имени параметра"), this);
    m_shortNames->setObjectName(QStringLiteral("shortNames"));
    m_shortNames->setChecked(true);
    m_run = new QPushButton(QString::fromUtf8("Выполнить"), this);
    m_run->setObjectName(QStringLiteral("run"));
    // Enter in a field presses the default button, and has no effect while that button is
    // disabled.
    m_run->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("Отменить"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("Что:"), m_search);
    form->addRow(QString::fromUtf8("Чем:"), m_replacement);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_run);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    // The form and button layouts were made without a parent; adding them here gives them to the
    // outer layout, which belongs to the dialog.
    layout->addLayout(form);
    layout->addWidget(m_names);
    layout->addWidget(m_shortNames);
    layout->addLayout(buttons);
    connect(m_search, &QLineEdit::textChanged, this, [this] { enableBy(replacing::Rule::SearchEdited); });
    connect(m_replacement, &QLineEdit::textChanged, this, [this] { enableBy(replacing::Rule::ReplacementEdited); });
    // clicked comes from the user's action only, so a setChecked from code does not re-evaluate
    // the button, while textChanged also fires on setText.
    connect(m_names, &QCheckBox::clicked, this, [this] { enableBy(replacing::Rule::BoxClicked); });
    connect(m_shortNames, &QCheckBox::clicked, this, [this] { enableBy(replacing::Rule::BoxClicked); });
    connect(m_run, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both fields are still empty, so the run button starts disabled. This needs all five widgets
    // to exist, as enableBy reads or sets each of them.
    enableBy(replacing::Rule::Start);
}

void ReplaceDlg::enableBy(replacing::Rule rule)
{
    m_run->setEnabled(replacing::canRun(rule, m_search->text(), m_replacement->text(), m_names->isChecked(),
                                        m_shortNames->isChecked()));
}

replacing::Request ReplaceDlg::request() const
{
    replacing::Request request;
    request.search = m_search->text();
    request.replacement = m_replacement->text();
    request.names = m_names->isChecked();
    request.shortNames = m_shortNames->isChecked();
    return request;
}

std::optional<replacing::Request> ReplaceDlg::ask()
{
    std::optional<replacing::Request> answer;
    // The dialog is built inside the lambda because widgets must be made on the GUI thread.
    // `answer` is captured by reference, which relies on the caller waiting until the lambda has
    // finished.
    auto run = [&answer] {
        ReplaceDlg dialog;
        // Acceptance alone is not enough: the button must be enabled as well, so a request that
        // the last rule turned down is not returned.
        if (win::execDialog(&dialog) == QDialog::Accepted && dialog.m_run->isEnabled())
            answer = dialog.request();
    };
    if (!deviceaids::detail::hasWidgetApplication())
        return answer;
    if (!deviceaids::detail::runOnGuiModal(run, {}))
        return std::nullopt;
    return answer;
}
