#pragma once
// The Qt forms of the access dialogs (GUI thread only; exported for the tests that drive them). Results are the dialog codes IDOK (1) and
// IDCANCEL (2).
#include "runtime/aids/deviceaids_api.h"

#include <QButtonGroup>
#include <QDialog>
#include <QLineEdit>

namespace deviceaids {

class DEVICEAIDS_API PasswordDialog final : public QDialog {
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    QLineEdit* field() const { return m_Field; }
    // Escape and the close box.
    void reject() override;

private:
    QLineEdit* m_Field;
};

class DEVICEAIDS_API AccessLevelDialog final : public QDialog {
public:
    explicit AccessLevelDialog(int level, QWidget* parent = nullptr);
    // The checked level, -1 for none.
    int checkedLevel() const;
    QButtonGroup* levels() const { return m_Levels; }
    void accept() override;
    void reject() override;

private:
    QButtonGroup* m_Levels;
};

} // namespace deviceaids
