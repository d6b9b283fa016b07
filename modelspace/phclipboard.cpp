// Models through the clipboard: a packed model file wrapped in one entry whose MIME type names
// the viewer's device class.
#include "modelspace/phspace.h"

#include "core/types/corelog.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/globalmem.h"
#include "platform/win/pathsfolders.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

// The clipboard held open for one scope.
struct ClipboardSession {
    // Opening can fail, for example while another program holds the clipboard, so users of this
    // struct test open before they touch the clipboard.
    bool open = ::OpenClipboard(nullptr) != FALSE;
    ~ClipboardSession()
    {
        if (open)
            ::CloseClipboard();
    }
};

// The packed file of a copy or a paste: unique in the private temporary folder, so that copies in
// several processes never share it; removed with its folder.
struct TransferFile {
    QTemporaryDir dir{QString::fromStdString(win::privateTempFolder()) + QStringLiteral("/clipboard-XXXXXX")};
    QString path(const QString& suffix) const { return dir.path() + QStringLiteral("/clipboardModel.") + suffix; }
};

} // namespace

// Copy and paste both register this text as the clipboard format, so a model copied under one
// m_nameDevice is not found by a paste under another.
QString Space::mimeType() const { return QStringLiteral("application/ulvo:phModel-%1").arg(m_nameDevice); }

bool Space::copyModelToClipboard(const ModelPtr& model)
{
    if (!model)
        return false;
    // The folder goes when this object does, so it has to live until the packed file has been read
    // back below.
    TransferFile transfer;
    if (!transfer.dir.isValid()) {
        ulvoCritical("phm::Space::copyModelToClipboard") << "Can't create folder" << transfer.dir.path();
        return false;
    }
    const QString name = transfer.path(m_storageSuffix);
    if (!saveModelToCompressFile(model, name))
        return false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        ulvoCritical("phm::Space::copyModelToClipboard") << "Can't open file" << name << "for read";
        return false;
    }
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(17);
        // Streaming a QByteArray puts a four-byte length before its bytes: a packed file of 1000
        // bytes makes a block of 1004. Paste relies on that length, because the system may round
        // the size of a global block up.
        out << file.readAll();
    }
    const QByteArray formatName = mimeType().toUtf8();
    const UINT format = ::RegisterClipboardFormatA(formatName.constData());
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, SIZE_T(data.size()));
    // Either call may fail alone; a block that was allocated still belongs to this function here
    // and has to be freed.
    if (!format || !block) {
        if (block)
            ::GlobalFree(block);
        ulvoCritical("phm::Space::copyModelToClipboard") << "no clipboard block for" << data.size() << "bytes";
        return false;
    }
    std::memcpy(::GlobalLock(block), data.constData(), size_t(data.size()));
    ::GlobalUnlock(block);
    ClipboardSession session;
    // The tests run left to right, so nothing is emptied or set unless the clipboard was opened.
    // Once SetClipboardData succeeds the system owns the block, which is why it is freed on
    // failure alone.
    if (!session.open || !::EmptyClipboard() || !::SetClipboardData(format, block)) {
        ::GlobalFree(block);
        ulvoCritical("phm::Space::copyModelToClipboard") << "the clipboard refused the model";
        return false;
    }
    return true;
}

bool Space::cutModelToClipboard(const ModelPtr& model)
{
    if (!copyModelToClipboard(model))
        return false;
    // The model is deleted after the copy has succeeded; a failed copy leaves it in place.
    deleteModel(model, true);
    return true;
}

ModelPtr Space::pasteModelFromClipboard(const ModelPtr& parent)
{
    const QByteArray formatName = mimeType().toUtf8();
    const UINT format = ::RegisterClipboardFormatA(formatName.constData());
    QByteArray data;
    {
        // The session ends with this scope, so the clipboard is already closed while the model is
        // unpacked and loaded.
        ClipboardSession session;
        HANDLE block = session.open ? ::GetClipboardData(format) : nullptr;
        if (!block) {
            ulvoWarning("phm::Space::pasteModelFromClipboard") << "Clipboard has not mime type" << mimeType();
            return nullptr;
        }
        const void* bytes = ::GlobalLock(block);
        data = QByteArray(static_cast<const char*>(bytes), int(::GlobalSize(block)));
        ::GlobalUnlock(block);
    }
    QDataStream in(data);
    // Has to match the version set in copyModelToClipboard, which wrote the stream.
    in.setVersion(17);
    QByteArray packed;
    if (!persist::readByteArray(in, packed))
        return nullptr;
    TransferFile transfer;
    const QString name = transfer.path(m_storageSuffix);
    QFile file(name);
    if (!transfer.dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        ulvoCritical("phm::Space::pasteModelFromClipboard") << "Can't open file" << name << "for write";
        return nullptr;
    }
    file.write(packed);
    // Closing flushes the buffered bytes; loadFromFile is given the name and would otherwise meet
    // an incomplete file.
    file.close();
    return loadFromFile(name, parent, false);
}

} // namespace PHM_GENERATION
} // namespace phm
