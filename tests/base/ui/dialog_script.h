#pragma once
// Answers every scaled dialog through a script instead of an event loop, for
// its lifetime: the script gets the dialog (filled and ready to show) and
// returns the modal result.
#include <functional>
#include <utility>

#include "base/ui/fmdialog.h"

class TDialogScript {
public:
    explicit TDialogScript(std::function<int(TScaledDialogForm&)> run) { FOld = SetDialogRunner(std::move(run)); }
    ~TDialogScript() { SetDialogRunner(FOld); }
    TDialogScript(const TDialogScript&) = delete;
    TDialogScript& operator=(const TDialogScript&) = delete;

private:
    TDialogRunner FOld;
};
