#pragma once
// The dialog size memory: a resizable dialog of the model space comes back at the outer size at
// which the user last closed it, centred over its owner (the position is not kept).
//
//   WTL::CDialogResizePersist memory;
//   memory.DlgResize_Init(dialog, space->GetRegEntry(), 127);   // before the dialog is shown
//   dialog->exec();                                             // closing it stores the size
//
// The values "dialog_%04d_cx" and "dialog_%04d_cy" (REG_DWORD, pixels) live in the key of the
// settings entry followed by "\Custom", below HKEY_CURRENT_USER; a missing value, or one of
// another type, counts as 0 and leaves the dialog at its own size. The dialog's size at
// initialisation is its minimum, and it gets a size grip. GUI thread only.
#include "modelspace_mfc/generation.h"

#include <QPointer>
#include <QString>

class QDialog;

PHM_BEGIN_GENERATION
namespace WTL {

class PHM_API CDialogResizePersist {
public:
    CDialogResizePersist();
    ~CDialogResizePersist();
    CDialogResizePersist(const CDialogResizePersist&) = delete;
    CDialogResizePersist& operator=(const CDialogResizePersist&) = delete;

    // `entry` is a registry path ("HKEY_CURRENT_USER\..." or one below HKEY_CURRENT_USER).
    void DlgResize_Init(QDialog* dialog, const QString& entry, int templateId);
    // Writes the dialog's outer size (done by itself when the dialog closes).
    void Save();

    int storedWidth() const { return m_cx; }
    int storedHeight() const { return m_cy; }
    // The key the values are written in.
    const QString& registryPath() const { return m_path; }

private:
    class Filter;
    // The stored size and the centring, once the dialog is shown (its frame known).
    void applyStored();
    bool m_applied = false;
    QPointer<QDialog> m_dialog;
    Filter* m_filter = nullptr;
    QString m_path;
    int m_template = 0;
    int m_cx = 0;
    int m_cy = 0;
};

} // namespace WTL
PHM_END_GENERATION
