#pragma once
// Where a received file goes: the name announced by the sender, without any
// folder part, inside the target folder; an existing file is never replaced.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// The announced name reduced to its last component ('/' and '\' both count as
// separators); empty when nothing usable is left ("", ".", "..").
QString SafeReceivedName(const QByteArray& announced);

// Creates folder/name for writing, or, when that exists, the name with "-1",
// "-2", ... inserted before the extension. Null when no file could be created.
std::unique_ptr<QFile> CreateUniqueTarget(const QString& folder, const QString& name);
