#pragma once
// Secrets kept in settings files (the proxy password of app.cfg) are stored protected for the
// current user, as the Windows design does with the system's per-user data protection: the text
// is sealed (XSalsa20-Poly1305, libsodium's secret box) with a random key that only this user can
// read, kept in the per-user data folder ("protect/settings.key", mode 0600, made on first use).
//
// The stored form is "protected:" followed by the Base64 of the 24-byte nonce and the sealed
// bytes. A value without that prefix is clear text (an older file).
#include <QString>

#include <optional>

namespace ulvo::settings {

bool isProtectedText(const QString& stored);
// The stored form of `clear`; empty when no key can be made (the reason is logged).
QString protectText(const QString& clear);
// The clear text of a stored form; nothing when it is damaged, sealed with another key, or no
// key can be read (logged). A clear-text value is answered as it is.
std::optional<QString> unprotectText(const QString& stored);

} // namespace ulvo::settings
