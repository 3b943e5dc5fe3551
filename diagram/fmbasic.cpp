/*
 * Sets a nine-point dialog font and leaves printing empty for descendants.
 */
#include "diagram/fmbasic.h"

#include "base/ui/hdctools.h"

TBasicForm::TBasicForm(QWidget* AOwner) : QWidget(AOwner)
{
    QFont f(DefaultGUIFontName);
    f.setPointSize(9);
    setFont(f);
}

void TBasicForm::Print(TTargetInfo*) {}
