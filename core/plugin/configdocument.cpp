// Settings of the libconfig documents and their atomic writing.
#include "core/plugin/configdocument_p.h"

#include "core/types/corelog.h"
#include "platform/win/replacefile.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ulvo::settings {
namespace {

bool fits(const libconfig::Setting& s, libconfig::Setting::Type type)
{
    if (type == libconfig::Setting::TypeInt)
        return s.getType() == libconfig::Setting::TypeInt || s.getType() == libconfig::Setting::TypeInt64;
    return s.getType() == type;
}

// The member of that type, made when missing or replaced when unusable.
libconfig::Setting& member(libconfig::Setting& parent, const char* name, libconfig::Setting::Type type, bool& changed,
                           bool& fresh)
{
    fresh = false;
    if (parent.exists(name)) {
        libconfig::Setting& s = parent[name];
        if (fits(s, type))
            return s;
        ulvoCritical("ulvo::settings::member")
            << "Setting" << QString::fromStdString(s.getPath()) << "has a wrong type and is reset to its default";
        parent.remove(name);
    }
    changed = true;
    fresh = true;
    return parent.add(name, type);
}

} // namespace

QString text(const libconfig::Setting& setting) { return QString::fromUtf8(static_cast<const char*>(setting)); }

libconfig::Setting& group(libconfig::Setting& parent, const char* name, bool& changed)
{
    bool fresh = false;
    return member(parent, name, libconfig::Setting::TypeGroup, changed, fresh);
}

libconfig::Setting& ensureString(libconfig::Setting& parent, const char* name, const QString& fallback, bool& changed)
{
    bool fresh = false;
    libconfig::Setting& s = member(parent, name, libconfig::Setting::TypeString, changed, fresh);
    if (fresh)
        setString(s, fallback);
    return s;
}

libconfig::Setting& ensureBool(libconfig::Setting& parent, const char* name, bool fallback, bool& changed)
{
    bool fresh = false;
    libconfig::Setting& s = member(parent, name, libconfig::Setting::TypeBoolean, changed, fresh);
    if (fresh)
        s = fallback;
    return s;
}

libconfig::Setting& ensureInt(libconfig::Setting& parent, const char* name, int fallback, bool& changed)
{
    bool fresh = false;
    libconfig::Setting& s = member(parent, name, libconfig::Setting::TypeInt, changed, fresh);
    if (fresh)
        s = fallback;
    return s;
}

void setString(libconfig::Setting& setting, const QString& value) { setting = value.toUtf8().toStdString(); }

bool remove(libconfig::Setting& parent, const char* name)
{
    if (!parent.exists(name))
        return false;
    parent.remove(name);
    return true;
}

QByteArray documentText(const libconfig::Config& config)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = ::open_memstream(&buffer, &size);
    if (!stream)
        return QByteArray();
    config.write(stream);
    std::fclose(stream);
    QByteArray bytes(buffer, static_cast<int>(size));
    std::free(buffer);
    return bytes;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    return win::replaceFile(QFile::encodeName(path).toStdString(),
                            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace ulvo::settings
