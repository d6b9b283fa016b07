#pragma once
// The record clipboard: copies configuration records of the project to the system clipboard and to
// transfer files, and inserts records read back from them into the project as new records. One
// registered clipboard format per record kind; the records travel packed in the runtime's record
// layout behind a versioned header, and the same form is the content of transfer files and of
// device templates ("*.DescribeDevice").
//
// All operations are static and called on the GUI thread. An insert answers true when every record
// it read was added; a file operation asks for its file through the dialog service. Clipboard and
// file contents are outside input: what does not parse is refused whole, nothing is inserted.
#include "core/model/describe.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describedummy.h"
#include "core/model/describeinput.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/describestation.h"
#include "core/model/describemodule.h"
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "platform/clipboard/clipboard_api.h"

#include <QByteArray>
#include <QList>
#include <QString>

class DescribeParameterContainer;
class QMimeData;

class CLIPBOARD_API Clipboard {
public:
    Clipboard() = delete;

    static void copyToClipboard(const Describe& describe);
    static void storeToFile(const Describe& describe);
    // Several records: each kind in the list under its own format (one publication); a transfer
    // file takes the records of the first record's kind (the others are left out, logged).
    static void copyToClipboard(const QList<Describe>& describes);
    static void storeToFile(const QList<Describe>& describes);
    // The number of records on the clipboard, of every kind.
    static int countAvailableDescribe();

    // Whether the clipboard holds records of the kind that read as such. While another thread
    // holds the clipboard open (one that has just published a change, whose notice reaches the GUI
    // thread before it lets go), the format's presence answers: the records are checked when taken.
    static bool isDescribeComplexAvailable();
    static bool isDescribeModuleAvailable();
    static bool isDescribeInputAvailable();
    static bool isDescribeParameterAvailable();
    static bool isDescribeArchiveAvailable();
    static bool isDescribeStationAvailable();
    static bool isDescribeAlgorithmAvailable();
    static bool isDescribeDeviceAvailable();

    // The records of a kind on the clipboard as stand-alone copies (empty when there are none).
    static QList<DescribeDeviceDummy> putListDeviceFromClipboard();
    static QList<DescribeAlgorithmDummy> putListAlgorithmFromClipboard();
    static QList<DescribeArchiveDummy> putListArchiveFromClipboard();
    static QList<DescribeComplexDummy> putListComplexFromClipboard();
    static QList<DescribeInputDummy> putListInputFromClipboard();
    static QList<DescribeModuleDummy> putListModuleFromClipboard();
    static QList<DescribeParameterDummy> putListParameterFromClipboard();
    static QList<DescribeStationDummy> putListStationFromClipboard();

    static bool putFromClipboardInsertToListArchive();
    static bool putFromClipboardInsertToListAlgorithm();
    static bool putFromClipboardInsertToListStation();
    static bool putFromClipboardInsertToListDevice();
    static bool putFromClipboardInsertToListIoDriver();
    static bool putFromClipboardInsertToListComplex(const GID_Device& ioDriver);
    static bool putFromClipboardInsertToListModule(const DescribeComplex& complex);
    static bool putFromClipboardInsertToListInput(const DescribeModule& module);
    static bool putFromClipboardInsertToListParameter(const GID_Folder& folder);

    static bool putFromFileInsertToListArchive();
    static bool putFromFileInsertToListAlgorithm();
    static bool putFromFileInsertToListStation();
    static bool putFromFileInsertToListDevice();
    static bool putFromFileInsertToListIoDriver();
    static bool putFromFileInsertToListComplex(const GID_Device& ioDriver);
    static bool putFromFileInsertToListModule(const DescribeComplex& complex);
    static bool putFromFileInsertToListInput(const DescribeModule& module);
    static bool putFromFileInsertToListParameter(const GID_Folder& folder);

    // ---- parameter lists: the tools that choose parameters (the picker, the wizard) hand them to
    // other tools. A list travels in the parameter format above ("Ulvo.DescribeParameter"); a
    // reader keeps the identifiers and finds the project's own records by them.
    //
    // The registered format number of parameter lists.
    static unsigned describeParameterClipboardFormat();
    // The MIME type a dragged parameter list is announced and carried under.
    static QString describeParameterMimeType() { return QStringLiteral("ulvo/DescribeParameter"); }
    // Puts the parameters on the clipboard (only they: the clipboard is emptied first).
    static void copyToClipboard(const DescribeParameterContainer& parameters);
    // Asks for a file and writes the parameters to it, as storeToFile(QList<Describe>).
    static void storeToFile(const DescribeParameterContainer& parameters);
    // The transfer form of the parameters: what copyToClipboard puts on the clipboard, and the
    // content of a drag under describeParameterMimeType(). Empty when none is a parameter.
    static QByteArray parameterListData(const DescribeParameterContainer& parameters);
    static QByteArray parameterListData(const QList<Describe>& describes);
    // Fills `parameters` (emptied first; the tag stays) with the project's records of the
    // identifiers the data holds, in order. Data that does not read as a parameter list gives
    // nothing; an identifier the project does not hold is skipped with a warning line. The
    // number of identifiers the data held (so a caller can tell skipped ones), -1 when refused.
    static int putListParameterFromData(const QByteArray& data, DescribeParameterContainer& parameters);
    // The same for the clipboard's parameter list.
    static int putListParameterFromClipboard(DescribeParameterContainer& parameters);
    // A drop's parameters: the list the drag carries; the clipboard's only when the drag
    // announces the type without carrying data (as the older tools did). -1 without the type.
    static int putListParameterFromMimeData(const QMimeData* mime, DescribeParameterContainer& parameters);

    // The device records of a transfer file or device template as stand-alone copies; the first
    // carries the type, name and icon of the template. Empty for a missing or refused file.
    static QList<DescribeDeviceDummy> restoreListDeviceFromFile(const QString& path);
};
