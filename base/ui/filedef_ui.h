#pragma once
// Open-dialog settings per file kind (see base/filedef.h).
class QFileDialog;

// The dialog accepts existing files only and can be resized; for a known
// kind its default suffix and name filters are set and the result is true;
// an unknown kind returns false and leaves suffix and filters unchanged.
bool SetFileDialogKind(int Kind, QFileDialog& Dialog);
