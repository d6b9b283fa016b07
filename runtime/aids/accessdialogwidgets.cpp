#include "runtime/aids/accessdialogwidgets.h"

#include "platform/mfc/qcodepage.h"
#include "runtime/aids/accessdialogs.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace deviceaids {

namespace {

constexpr int kOk = 1;
constexpr int kCancel = 2;

QString text(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }

// Dialog units of the forms' font (8 points) in pixels.
int unitsX(int units) { return units * 3 / 2; }
int unitsY(int units) { return units * 13 / 8; }

} // namespace

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent), m_Field(new QLineEdit(this))
{
    setWindowTitle(text(u8"Введите пароль :"));
    setObjectName(QStringLiteral("dlgRequestPassword"));
    setModal(true);
    m_Field->setObjectName(QStringLiteral("password"));
    m_Field->setEchoMode(QLineEdit::Password);
    m_Field->setGeometry(unitsX(7), unitsY(7), unitsX(172), unitsY(12));
    setFixedSize(unitsX(186), unitsY(26));
    // The dialog ends by itself on the first text that is the password; Enter cancels.
    connect(m_Field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (result() != 0) // ended already: typing on changes nothing
            return;
        if (CDlgRequestPassword::IsAccessPassword(CString(cp1251::fromQString(text))))
            done(kOk);
    });
    connect(m_Field, &QLineEdit::returnPressed, this, [this] { done(kCancel); });
}

void PasswordDialog::reject() { done(kCancel); }

AccessLevelDialog::AccessLevelDialog(int level, QWidget* parent) : QDialog(parent), m_Levels(new QButtonGroup(this))
{
    setWindowTitle(text(u8"Доступ"));
    setObjectName(QStringLiteral("dlgChangeAccessLevel"));
    setModal(true);
    auto* group = new QGroupBox(text(u8"Уровень доступа"), this);
    group->setGeometry(unitsX(7), unitsY(7), unitsX(183), unitsY(114));
    auto* column = new QVBoxLayout(group);
    const char8_t* const names[] = {u8"Обычный пользователь", u8"Продвинутый пользователь", u8"Редактор",
                                 u8"Главный редактор", u8"Администратор"};
    for (int i = 0; i < CDlgChangeAccessLevel::LevelCount; ++i) {
        auto* button = new QRadioButton(text(names[i]), group);
        button->setObjectName(QStringLiteral("level%1").arg(i));
        m_Levels->addButton(button, i);
        column->addWidget(button);
    }
    m_Levels->setExclusive(true);
    if (QAbstractButton* initial = m_Levels->button(level))
        initial->setChecked(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(unitsX(78), unitsY(130), unitsX(50), unitsY(14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(unitsX(140), unitsY(130), unitsX(50), unitsY(14));
    connect(ok, &QPushButton::clicked, this, &AccessLevelDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &AccessLevelDialog::reject);
    setFixedSize(unitsX(197), unitsY(151));
}

int AccessLevelDialog::checkedLevel() const { return m_Levels->checkedId(); }

void AccessLevelDialog::accept() { done(kOk); }

void AccessLevelDialog::reject() { done(kCancel); }

} // namespace deviceaids
