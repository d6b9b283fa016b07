// Sealing secrets of settings files with a per-user key.
#include "core/plugin/protectedtext_p.h"

#include "core/types/corelog.h"
#include "platform/win/pathsfolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulvo::settings {
namespace {

// Both the writer and the test for sealed values use this exact, case-sensitive prefix; change it
// and values already stored would be taken for clear text.
const QLatin1String kPrefix("protected:");
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

QString keyFolder() { return QString::fromStdString(win::userDataFolder()) + QStringLiteral("/protect"); }

// Reads the key file; false when it is missing or not a key of this user only.
bool readKey(const QString& path, Key& key)
{
    // The checks run on the open descriptor, not on the path, so the file that is examined is the
    // file that is read. O_NOFOLLOW refuses a symbolic link as the last part of the path.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The mask 077 picks the group and other bits: mode 0600 gives 0 and passes, 0640 gives 040
    // and is refused. The size must equal the key length exactly.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
              st.st_size == static_cast<off_t>(key.size());
    if (ok)
        ok = ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    return ok;
}

// The user's key, made once when missing. Another process may make it at the same moment: the
// key is written to a file of its own and linked into place, so the first one wins for all.
bool userKey(Key& key)
{
    // The lock covers the cached key and also the making of the file, because the staging name
    // differs between processes but not between threads.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Set only after a key was read, so a failed attempt is repeated by the next call instead of
    // being remembered.
    static bool known = false;
    static Key cached{};
    if (known) {
        key = cached;
        return true;
    }
    // Zero means started and 1 means already started, so only a negative answer is a failure. This
    // has to come before the random bytes are drawn below.
    if (sodium_init() < 0) {
        ulvoCritical("protectText") << "The cryptographic library cannot start";
        return false;
    }
    const QString folder = keyFolder();
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        ulvoCritical("protectText") << "Can't make the folder of the settings key" << folder;
        return false;
    }
    const QString path = folder + QStringLiteral("/settings.key");
    if (!readKey(path, cached)) {
        // A file that exists but fails the checks is left alone: replacing it with a new key would
        // make every value sealed with the old one unreadable.
        if (QFileInfo::exists(path)) {
            ulvoCritical("protectText") << "The settings key" << path << "is not a private key of this user";
            return false;
        }
        Key fresh{};
        randombytes_buf(fresh.data(), fresh.size());
        // Kept in the key's own folder because a hard link cannot cross file systems. Process 4211
        // writes "settings.key.4211".
        const QByteArray staging = QFile::encodeName(path + QStringLiteral(".%1").arg(::getpid()));
        const int fd = ::open(staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool written = fd >= 0 && ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
        if (fd >= 0) {
            // The bytes are flushed before the final name appears, so that name should not lead to
            // a half-written key after a crash.
            if (::fsync(fd) != 0)
                written = false;
            ::close(fd);
        }
        // link() never replaces an existing name. EEXIST means another process finished first,
        // which counts as success.
        if (written && ::link(staging.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST)
            written = false;
        ::unlink(staging.constData());
        sodium_memzero(fresh.data(), fresh.size());
        // The key is read back from the final path instead of being copied from the fresh one, so
        // the loser of a race takes over the winner's key.
        if (!written || !readKey(path, cached)) {
            ulvoCritical("protectText") << "Can't make the settings key" << path;
            return false;
        }
    }
    known = true;
    key = cached;
    return true;
}

} // namespace

bool isProtectedText(const QString& stored) { return stored.startsWith(kPrefix); }

QString protectText(const QString& clear)
{
    Key key{};
    if (!userKey(key))
        return QString();
    const QByteArray message = clear.toUtf8();
    // Layout: nonce (24 bytes), authentication tag (16), then the encrypted text at its own
    // length. A 6-byte text gives 46 bytes, or 64 Base64 characters after the prefix. Empty text
    // still gives 40 bytes, so an empty result can only mean that no key was available.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call draws a new nonce, since a nonce must not repeat under one key; sealing the same
    // text twice therefore gives different stored forms.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce, key.data());
    sodium_memzero(key.data(), key.size());
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unprotectText(const QString& stored)
{
    if (!isProtectedText(stored))
        return stored;
    // Qt skips characters outside the Base64 alphabet here, so damage shows up as a short result
    // or a failed authentication below.
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    // Also keeps the length computed below from going negative; exactly 40 bytes is valid and
    // opens to an empty text.
    if (sealed.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        ulvoCritical("unprotectText") << "A protected setting is damaged";
        return std::nullopt;
    }
    Key key{};
    if (!userKey(key))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int length = sealed.size() - int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    QByteArray clear(length, '\0');
    // The tag is checked as part of opening, so a wrong key or a changed byte gives a nonzero
    // answer, not garbled text.
    const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                                  nonce + crypto_secretbox_NONCEBYTES,
                                                  static_cast<unsigned long long>(sealed.size()) - crypto_secretbox_NONCEBYTES,
                                                  nonce, key.data());
    sodium_memzero(key.data(), key.size());
    if (opened != 0) {
        ulvoCritical("unprotectText") << "A protected setting was sealed for another user or is damaged";
        return std::nullopt;
    }
    return QString::fromUtf8(clear);
}

} // namespace ulvo::settings
