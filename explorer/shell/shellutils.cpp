#include "explorer/shell/shellutils.h"

#include "core/types/corelog.h"
#include "platform/win/library.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>

#include <elf.h>

#include <cstring>

StatusBar::StatusBar(QWidget* parent)
    : CustomStatusBar(parent), m_counterFrame(new QFrame(this)), m_counterLabel(new QLabel(m_counterFrame))
{
    m_counterLabel->setAlignment(Qt::AlignCenter);
    m_counterLabel->setMinimumWidth(50);
    auto* layout = new QHBoxLayout(m_counterFrame);
    layout->setContentsMargins(3, 1, 3, 1);
    layout->setSpacing(3);
    layout->addWidget(m_counterLabel);
    insertPermanentWidget(0, m_counterFrame);
    m_counterFrame->hide();
}

StatusBar::~StatusBar() = default;

void StatusBar::setCounter(int n)
{
    m_counterLabel->setText(QStringLiteral("%1").arg(n));
    m_counterFrame->setVisible(n > 0);
}

namespace {

QMutex& pathMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& pathOverride()
{
    static QString path;
    return path;
}

constexpr qint64 kMaxElfBytes = 256ll * 1024 * 1024;

// A view of the file's bytes with bound-checked reads.
struct Bytes {
    const uchar* data;
    qint64 size;
    bool has(quint64 offset, quint64 length) const
    {
        return offset <= quint64(size) && length <= quint64(size) - offset;
    }
    template <class T>
    bool read(quint64 offset, T* out) const
    {
        if (!has(offset, sizeof(T)))
            return false;
        std::memcpy(out, data + offset, sizeof(T));
        return true;
    }
};

enum class ElfAnswer { NotElf, NoSymbol, Symbol };

// Looks for a defined "CreateObject" in the dynamic symbol table of a 64-bit little-endian ELF
// shared object.
ElfAnswer findCreateObject(const Bytes& file)
{
    Elf64_Ehdr header;
    if (!file.read(0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_type != ET_DYN || header.e_shentsize != sizeof(Elf64_Shdr))
        return ElfAnswer::NotElf;
    if (!file.has(header.e_shoff, quint64(header.e_shnum) * sizeof(Elf64_Shdr)))
        return ElfAnswer::NotElf;
    static const char kName[] = "CreateObject";
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!file.read(header.e_shoff + quint64(i) * sizeof(Elf64_Shdr), &section))
            return ElfAnswer::NotElf;
        if (section.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings;
        if (section.sh_link >= header.e_shnum ||
            !file.read(header.e_shoff + quint64(section.sh_link) * sizeof(Elf64_Shdr), &strings) ||
            !file.has(strings.sh_offset, strings.sh_size) || !file.has(section.sh_offset, section.sh_size) ||
            section.sh_entsize != sizeof(Elf64_Sym))
            return ElfAnswer::NotElf;
        const quint64 count = section.sh_size / sizeof(Elf64_Sym);
        for (quint64 s = 0; s < count; ++s) {
            Elf64_Sym symbol;
            file.read(section.sh_offset + s * sizeof(Elf64_Sym), &symbol);
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC)
                continue;
            if (symbol.st_name >= strings.sh_size || strings.sh_size - symbol.st_name < sizeof(kName))
                continue;
            if (std::memcmp(file.data + strings.sh_offset + symbol.st_name, kName, sizeof(kName)) == 0)
                return ElfAnswer::Symbol;
        }
    }
    return ElfAnswer::NoSymbol;
}

} // namespace

namespace explorer {
void setApplicationPathForTests(const QString& folder)
{
    QMutexLocker lock(&pathMutex());
    pathOverride() = folder;
}
} // namespace explorer

QString pathApplication()
{
    {
        QMutexLocker lock(&pathMutex());
        if (!pathOverride().isEmpty())
            return pathOverride();
    }
    return QString::fromStdString(win::platformFolder());
}

bool isDevice(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return false;
    qInfo().noquote() << "load" << path;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxElfBytes) {
        ulvoCritical("isDevice") << "Dll can't load" << path;
        return false;
    }
    const qint64 size = file.size();
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (!data) {
        ulvoCritical("isDevice") << "Dll can't load" << path;
        return false;
    }
    const ElfAnswer answer = findCreateObject(Bytes{data, size});
    file.unmap(const_cast<uchar*>(data));
    switch (answer) {
    case ElfAnswer::NotElf:
        ulvoCritical("isDevice") << "Dll can't load" << path;
        return false;
    case ElfAnswer::NoSymbol:
        qWarning().noquote() << path << "is not device";
        return false;
    case ElfAnswer::Symbol:
        break;
    }
    qInfo().noquote() << path << "is device";
    return true;
}

QString templateProtocol()
{
    return QStringLiteral("<html><head/><body><p>Протокол: <span style=\"font-weight:600;color:#00007f;\">%1</span></p></body></html>");
}
