#pragma once
// Opening a transient-record file by the extension of its name.
#include <QString>
#include <memory>

#include "storage/trbasfil.h"

// A new object open for reading whose header was read and checked, or
// nullptr when the file does not exist, has another extension or fails the
// check. ".tra" is tried as the older layout, then as the newer one.
// Exists tells whether the file exists (links are followed). Never throws.
std::unique_ptr<TTRBasicFile> OpenTRFile(const QString& AFileName, bool& Exists);
// The same; ARefusal tells why a file that exists was not opened when the
// reason is not its content: the system's or the file layer's ("It is a
// named pipe, not a regular file.", "Permission denied", "The journal F (of
// an unfinished write) is not played back: ..."). Empty when the file was
// opened, does not exist, or was read and is not of its extension's kind.
std::unique_ptr<TTRBasicFile> OpenTRFile(const QString& AFileName, bool& Exists, QString& ARefusal);

// The message for a file OpenTRFile did not open: "<name> not found." for
// one that does not exist (empty for "<none>", no file chosen), "<name>
// cannot be opened." and the refusal on a line of its own, else "<name> is
// not a valid transient data file." (its content is none).
QString TRFileFailureText(const QString& AFileName, bool Exists, const QString& ARefusal);

// True when OpenTRFile succeeds (the object is freed at once); otherwise
// reports TRFileFailureText through the error hook (nothing for "<none>")
// and returns false.
bool CheckTRFile(const QString& AFileName);
