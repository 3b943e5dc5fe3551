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

// True when OpenTRFile succeeds (the object is freed at once); otherwise
// reports "<name> is not a valid transient data file." or "<name> not
// found." through the error hook (nothing for "<none>") and returns false.
bool CheckTRFile(const QString& AFileName);
