#include "explorer/dialogs/objectdialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The stand-in form: one line of text and the buttons a dialog of its sort closes with.
void buildStandInForm(QDialog* dialog, const QString& text, QDialogButtonBox::StandardButtons buttons)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(text, dialog));
    auto* box = new QDialogButtonBox(buttons, dialog);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
}

} // namespace

StandInPropertyDialog::StandInPropertyDialog(const Describe& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent)
{
    buildStandInForm(this, describe.typeDescribeString(), QDialogButtonBox::Close);
}

PropertyParameterDialog::PropertyParameterDialog(const DescribeParameter& describe, QWidget* parent)
    : StandInPropertyDialog(describe, parent)
{
}
