/*
 * Maps the registry-style calls onto QSettings in the user scope, with the key path giving the
 * organization and the application. Each call opens its own QSettings, and each write is synced at
 * once. Readers parse the stored value and fall back to the caller's default on any failure.
 */
#include "analyzer/app/Registry.h"

#include <QSettings>
#include <QVariant>

#include <memory>

namespace {

// "Vendor\Product" names the settings store of that product.
std::unique_ptr<QSettings> Open(const QString& KeyPath)
{
    QString path = KeyPath;
    // Both separators are accepted, so "Vendor/Product" and "Vendor\Product" open the same store;
    // only the first separator splits, and deeper parts stay in the application name.
    path.replace('/', '\\');
    const int sep = path.indexOf('\\');
    const QString organization = sep < 0 ? path : path.left(sep);
    const QString application = sep < 0 ? QString() : path.mid(sep + 1);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization, application);
}

void Write(const QString& KeyPath, const QString& Name, const QVariant& Value)
{
    auto s = Open(KeyPath);
    s->setValue(Name, Value);
    // sync() pushes the value out before this call's QSettings object is destroyed.
    s->sync();
}

// The stored value as an integer, or nothing when it is missing or not an integer.
bool ReadInteger(const QString& KeyPath, const QString& Name, qlonglong& out)
{
    auto s = Open(KeyPath);
    if (!s->contains(Name))
        return false;
    bool ok = false;
    // Parsing through text accepts numbers stored as numbers or as strings, with surrounding
    // spaces; "12abc" fails and gives false.
    out = s->value(Name).toString().trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

void RegWriteValue(TRegRoot, const QString& KeyPath, const QString& Name, int Value) { Write(KeyPath, Name, Value); }
// Unsigned values are stored as their int bit pattern, so 4294967295 is stored as -1.
void RegWriteValue(TRegRoot, const QString& KeyPath, const QString& Name, unsigned Value) { Write(KeyPath, Name, static_cast<int>(Value)); }
// Booleans are stored as 1 and 0, which the bool reader parses back as integers.
void RegWriteValue(TRegRoot, const QString& KeyPath, const QString& Name, bool Value) { Write(KeyPath, Name, Value ? 1 : 0); }
void RegWriteValue(TRegRoot, const QString& KeyPath, const QString& Name, double Value) { Write(KeyPath, Name, Value); }
void RegWriteValue(TRegRoot, const QString& KeyPath, const QString& Name, const QString& Value) { Write(KeyPath, Name, Value); }

int RegReadValue(TRegRoot, const QString& KeyPath, const QString& Name, int Default)
{
    qlonglong v;
    // The range admits both signed and unsigned 32-bit values, and the cast wraps an unsigned one
    // back, so 4294967295 reads as -1; anything outside the range yields Default.
    if (!ReadInteger(KeyPath, Name, v) || v < INT32_MIN || v > UINT32_MAX)
        return Default;
    return static_cast<int>(static_cast<int64_t>(v));
}

bool RegReadValue(TRegRoot, const QString& KeyPath, const QString& Name, bool Default)
{
    qlonglong v;
    if (!ReadInteger(KeyPath, Name, v))
        return Default;
    // Any non-zero integer reads as true.
    return v != 0;
}

double RegReadValue(TRegRoot, const QString& KeyPath, const QString& Name, double Default)
{
    auto s = Open(KeyPath);
    if (!s->contains(Name))
        return Default;
    bool ok = false;
    const double v = s->value(Name).toString().trimmed().toDouble(&ok);
    return ok ? v : Default;
}

QString RegReadValue(TRegRoot, const QString& KeyPath, const QString& Name, const QString& Default)
{
    auto s = Open(KeyPath);
    if (!s->contains(Name))
        return Default;
    const QVariant v = s->value(Name);
    // A value that converts to text is returned as text; otherwise Default is returned.
    return v.canConvert<QString>() ? v.toString() : Default;
}
