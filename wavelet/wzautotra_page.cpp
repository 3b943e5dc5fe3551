// The wizard started for a wavelet page. Apart from the wizard itself, so
// that the wizard's unit needs only the page's parts.
#include "wavelet/pgwavelet.h"
#include "wavelet/wzautotra.h"

void RunAutoTransformWizard(TWvltChildPage* APage, std::function<void()> AOnSetup, TOnPrintEvent APreviewPaint,
                            QWidget* AOwner)
{
    if (!APage)
        return;
    // The wizard walks the sets; afterwards the page is back where the
    // user was (set, view, transform, 3-D orientation), also when it ended
    // with an exception.
    const TWvltChildPage::TPlace place = APage->Place();
    int runs = 0;
    auto back = [&] {
        if (runs > 0)
            APage->ReturnTo(place);
    };
    try {
        RunAutoTransformWizard(
            APage->TRContainer(), APage->CntnWavelet(), std::move(AOnSetup), std::move(APreviewPaint),
            [APage, &runs](bool AIsAutoMode, int& StartSample) {
                ++runs;
                int32_t start = 0;
                const bool ok = APage->RunTransformation(AIsAutoMode, start);
                StartSample = start;
                return ok;
            },
            [APage] { return APage->Setup(); }, [APage](const TTransformSetupRecord& s) { APage->SetSetup(s); },
            AOwner);
    } catch (...) {
        try {
            back();
        } catch (...) {
            // the wizard's own failure is the one to report
        }
        throw;
    }
    back();
}
