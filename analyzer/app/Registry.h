#pragma once
// Registry values of the current user ("Veltrano\Sonalyx Lab", "Veltrano\Mp3 Encoder"), kept in
// the platform's settings store. Every error is swallowed: a reader gets its default.
#include <QString>

enum TRegRoot { HKEY_CURRENT_USER };

inline const char* const SonalyxKey = "Veltrano\\Sonalyx Lab";
inline const char* const EncoderKey = "Veltrano\\Mp3 Encoder";

void RegWriteValue(TRegRoot Root, const QString& KeyPath, const QString& Name, int Value);
void RegWriteValue(TRegRoot Root, const QString& KeyPath, const QString& Name, unsigned Value);
void RegWriteValue(TRegRoot Root, const QString& KeyPath, const QString& Name, bool Value);
void RegWriteValue(TRegRoot Root, const QString& KeyPath, const QString& Name, double Value);
void RegWriteValue(TRegRoot Root, const QString& KeyPath, const QString& Name, const QString& Value);
inline void RegWriteValue(TRegRoot Root, const QString& KeyPath, const QString& Name, const char* Value)
{
    RegWriteValue(Root, KeyPath, Name, QString::fromUtf8(Value));
}

// The stored value read with the kind of Default; Default when missing or of another kind.
int RegReadValue(TRegRoot Root, const QString& KeyPath, const QString& Name, int Default);
bool RegReadValue(TRegRoot Root, const QString& KeyPath, const QString& Name, bool Default);
double RegReadValue(TRegRoot Root, const QString& KeyPath, const QString& Name, double Default);
QString RegReadValue(TRegRoot Root, const QString& KeyPath, const QString& Name, const QString& Default);
inline QString RegReadValue(TRegRoot Root, const QString& KeyPath, const QString& Name, const char* Default)
{
    return RegReadValue(Root, KeyPath, Name, QString::fromUtf8(Default));
}
