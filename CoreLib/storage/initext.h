#pragma once
// The INI text of a set of settings, byte for byte as QSettings (Qt 5, no
// codec set) writes it to a file: a section per first key part ("[General]"
// for the keys without one, first), a line "key=value" per setting with
// the further parts joined by '\', and values as text, with the types
// QSettings cannot tell from text marked by '@' ("@ByteArray(...)",
// "@DateTime(...)", "@String(...)" for a text holding NUL,
// "@Variant(...)").
//
// Rendered here, in memory, so that the save path writes and checks every
// byte itself. Its tests hold it against QSettings' own output, type by
// type. Where QSettings' own text would not read back as what it was given
// (a group named "general" in another letter case, which QSettings writes
// as "[%General]"), the group keeps its own letters ("[%general]"), which
// QSettings reads back as they were.
//
// Any thread; no state.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace IniText {

// A key as QSettings looks it up: its parts between separators, without
// empty ones.
QString normalKey(const QString &key);

// The file's text for settings by their whole keys ("Group/Sub/key"); a key
// with empty parts is written under its normal form, an empty one not at
// all.
QByteArray render(const QMap<QString, QVariant> &settings);

} // namespace IniText
