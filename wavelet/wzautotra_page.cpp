// The wizard started for a wavelet page. Apart from the wizard itself, so
// that the wizard's unit needs only the page's parts.
#include "wavelet/pgwavelet.h"
#include "wavelet/wzautotra.h"

void RunAutoTransformWizard(TWvltChildPage* APage, std::function<void()> AOnSetup, TOnPrintEvent APreviewPaint,
                            QWidget* AOwner)
{
    if (!APage)
        return;
    RunAutoTransformWizard(
        APage->TRContainer(), APage->CntnWavelet(), std::move(AOnSetup), std::move(APreviewPaint),
        [APage](bool AIsAutoMode, int& StartSample) {
            int32_t start = 0;
            const bool ok = APage->RunTransformation(AIsAutoMode, start);
            StartSample = start;
            return ok;
        },
        [APage] { return APage->Setup(); }, [APage](const TTransformSetupRecord& s) { APage->SetSetup(s); }, AOwner);
}
