/*
 * Gives an open dialog its fixed settings, then the suffix and name filters that GetFileKind finds
 * for the kind.
 */
#include "base/ui/filedef_ui.h"

#include <QFileDialog>

#include "base/filedef.h"

bool SetFileDialogKind(int Kind, QFileDialog& Dialog)
{
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setSizeGripEnabled(true);
    QString ext, filter;
    if (!GetFileKind(Kind, ext, filter))
        return false;
    Dialog.setDefaultSuffix(ext);
    Dialog.setNameFilters(DialogNameFilters(filter));
    return true;
}
