// The wizard started for a wavelet page. Apart from the wizard itself, so
// that the wizard's unit needs only the page's parts.
#include "wavelet/pgwavelet.h"
#include "wavelet/wzautotra.h"

void RunAutoTransformWizard(TWvltChildPage* APage, std::function<void()> AOnSetup, TOnPrintEvent APreviewPaint,
                            QWidget* AOwner, std::function<void()> APageBack)
{
    if (!APage)
        return;
    // The wizard walks the sets; as soon as its run has ended (and at the
    // latest when the wizard ends, also with an exception) the page is back
    // where the user was: set, view, transform, markers, 3-D orientation.
    const TWvltChildPage::TPlace place = APage->Place();
    int runs = 0;
    bool back = false;
    auto goBack = [&] {
        if (back)
            return;
        back = true;
        if (runs > 0)
            APage->ReturnTo(place);
        if (APageBack)
            APageBack();
    };
    try {
        RunAutoTransformWizard(
            APage->TRContainer(), APage->CntnWavelet(), std::move(AOnSetup), std::move(APreviewPaint),
            [APage, &runs](bool AIsAutoMode, int& StartSample) {
                ++runs;
                int32_t start = 0;
                const bool ok = APage->RunTransformation(AIsAutoMode, start);
                StartSample = start;
                // a run refused for its memory leaves the contour of the
                // set before: no image of this set
                return ok && !APage->TransformRefused();
            },
            [APage] { return APage->Setup(); }, [APage](const TTransformSetupRecord& s) { APage->SetSetup(s); },
            AOwner, goBack,
            [APage](const TTRBasicFile& File, int32_t SetNo) { return SetRunOf(APage->Setup(), File, SetNo).Refused; });
    } catch (...) {
        try {
            goBack();
        } catch (...) {
            // the wizard's own failure is the one to report
        }
        throw;
    }
    goBack();
}
