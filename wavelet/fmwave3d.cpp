#include "wavelet/fmwave3d.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <algorithm>

#include "base/ui/helpintf.h"
#include "base/ui/resimages.h"
#include "diagram/gl3d/fmrot3d.h"
#include "diagram/gl3d/gl3daxis.h"
#include "diagram/leglabel.h"
#include "diagram/scaler.h"
#include "wavelet/pnwavelet.h"
#include "wavelet/wvlhndl.h"

QString SWv3dTimeTitle = QStringLiteral("Time [µs]");
QString SWv3dFreqTitle = QStringLiteral("Frequency [kHz]");
QString SWv3dCoefficients = QStringLiteral("%1 Coefficients");
QString SWv3dTopHeader = QStringLiteral("3D Representation of %1 Coefficients");
QString SWv3dBottomHint = QStringLiteral(
    "Hold mouse button and move mouse to rotate. Use mouse wheel to scroll in & out. Hold <Ctrl> key and move mouse "
    "for panning.");
QString SWv3dRotate = QStringLiteral("R&otate...");
QString SWv3dHelp = QStringLiteral("&Help on 3D-display");

namespace {

// The magnitude axis' lowest value on a logarithmic scale, as a share of
// the table's maximum.
constexpr double LogFloorShare = 1e-5;

}  // namespace

// ---------------------------------------------------------------- TWavelet3dField

TWavelet3dField::TWavelet3dField(TDiagramGL3D* ADiagram) : TGL3dHeightField(ADiagram) {}

void TWavelet3dField::UpdateObject() { TGL3dHeightField::UpdateObject(); }

void TWavelet3dField::GetHeight(float x, float z, bool& skip, TColorVector&, float& h)
{
    skip = false;
    double v = FFloor;
    if (FTable && x >= 0 && z >= 0) {
        const size_t i = size_t(x), k = size_t(z);
        if (i < FTable->size() && k < (*FTable)[i].size())
            v = (*FTable)[i][k];
    }
    // NaN falls to the floor as well
    h = float(v >= FFloor ? v : FFloor);
}

// ---------------------------------------------------------------- TWavelet3DDiagram

void TWavelet3DDiagram::UpdateTargetColors()
{
    TDiagramGL3D::UpdateTargetColors();
    SetSceneColor(colBackGround());
}

// ---------------------------------------------------------------- TWave3DContainer

TWave3DContainer::TWave3DContainer(QWidget* AOwner) : TDiagramContainer(AOwner)
{
    setObjectName(QStringLiteral("Wave3DContainer"));
    FDiagramGL3D = new TWavelet3DDiagram(this);
    FHeightField = new TWavelet3dField(FDiagramGL3D);
    FHeightField->SetVisible(false);
    FHeightField->MaterialAmbient = {0.3f, 0.3f, 0.3f, 1};
    FHeightField->MaterialDiffuse = {0.6f, 0.6f, 0.6f, 1};
    FHeightField->MaterialEmission = {0.4f, 0.4f, 0.4f, 1};
    FHeightField->ZClipping = zcLimit;
    FHeightField->AntiAliasedLines = true;
    FDiagramGL3D->LightConstantAttenuation = 1.5f;
    FDiagramGL3D->LightAmbient = {0.3f, 0.3f, 0.3f, 1};
    FDiagramGL3D->LightDiffuse = {1, 1, 1, 1};
    FDiagramGL3D->SetDefaultStretch(0, 2);
    // The axis cube looks along -Z with its X mirrored: time still runs to
    // the right, and the frequency grows away from the viewer.
    FDiagramGL3D->AxisCube()->SetRotation(TMat4::Rotation({0, 1, 0}, 180));
    FDiagramGL3D->AxisCube()->SetScale({-1, 1, 1});
    TGLAxis3d* ax = FDiagramGL3D->Axis();
    ax->SetAxisText(axXAxis, SWv3dTimeTitle);
    ax->SetLabelFormat(axXAxis, lfDecimal);
    ax->SetAxisText(axZAxis, SWv3dFreqTitle);
    ax->AntiAliasedLines = true;
    FDiagramGL3D->SetBkgndColor(bcWhite);
    FDiagramGL3D->SetColor(RGBColor(255, 255, 255));
    SetDiagram(FDiagramGL3D);
    FDiagramGL3D->SetDefaultView();

    AddZoomMenu();
    AddCopyBitmapClipboard();
    SetUpdateAfterClipboard(true);

    FActRotate = new QAction(SWv3dRotate, this);
    connect(FActRotate, &QAction::triggered, this, [this] { TfmRotate3D::cExecute(FDiagramGL3D, nullptr); });
    FActHelp = new QAction(SWv3dHelp, this);
    FActHelp->setShortcut(QKeySequence(Qt::Key_F1));
    FActHelp->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const QImage help = ResourceImageOnly(QStringLiteral("resbmpstdHelp"));
    if (!help.isNull())
        FActHelp->setIcon(QIcon(QPixmap::fromImage(help)));
    connect(FActHelp, &QAction::triggered, this, [] { ShowHelpKeyword(QStringLiteral("Diag3D")); });
    addAction(FActHelp);
    AddMenuDelimiter();
    AddMenuItemByAction(FActRotate, false);
    AddMenuDelimiter();
    AddMenuItemByAction(FActHelp, true);

    HeaderLeft()->SetCaption(QStringLiteral("<Enter left header>"));
    HeaderTop()->SetCaption(QStringLiteral("<Enter top header>"));
    HeaderRight()->SetCaption(QStringLiteral("<Enter right header>"));
    HeaderBot()->SetCaption(QStringLiteral("<Enter bottom header>"));
    Comment()->SetCaption(QStringLiteral("<Enter bottom comment>"));
    HeaderTop()->show();
    HeaderBot()->show();
    HeaderBot()->SetCaption(SWv3dBottomHint);
    HeaderBot()->SetPrintable(false);
    ShowScales(false);
}

TWave3DContainer::~TWave3DContainer() = default;

const TProgressProc& TWave3DContainer::OnBuildProgress() const { return FHeightField->OnBuildProgress; }

void TWave3DContainer::SetOnBuildProgress(TProgressProc p) { FHeightField->OnBuildProgress = std::move(p); }

void TWave3DContainer::SetOnBuildStage(TBuildStageProc p) { FHeightField->OnBuildStage = std::move(p); }

int64_t TWave3DContainer::DataPoints(const TWaveletHandler& AHandler)
{
    if (!AHandler.BitmapValid() || AHandler.SA().empty())
        return 0;
    return int64_t(AHandler.SA().size()) * int64_t(AHandler.SA().front().size());
}

double TWave3DContainer::BuildMemoryMB(int64_t Points)
{
    if (Points <= 0)
        return 0;
    // Per cell, at the peak (the buffers handed to the driver): the vertex
    // (position, normal, texture point) and at most three indices, ours and
    // the driver's copy of each (none where it draws from ours in place). Ours are made at their size: the vertices
    // reserved, the strips as long as the first, the index list counted.
    // Beside them: the rows the net is computed from, the picture rendered
    // and the piece of the net the driver draws at a time.
    const double vertex = double(TNetArraySink::Floats(false, true)) * sizeof(float);
    const double perPoint = 2 * (vertex + 3 * sizeof(uint32_t));
    return double(Points) * perPoint / 1048576.0 + BuildFixedMB;
}

bool TWave3DContainer::ColorsDiffer() const
{
    const TScaler* mine = FHeightField->ColorScaler();
    const TScaler* theirs = FWvlHandler->ColScaler();
    if (!mine || !theirs)
        return true;
    return mine->Scale() != theirs->Scale() || mine->UserLo() != theirs->UserLo() ||
           mine->UserHi() != theirs->UserHi() || FHeightField->ColorTable() != FWvlHandler->RainBow();
}

void TWave3DContainer::Setup(TWaveletHandler* AWaveletHandler, const TTransformSetupRecord& ASetup, bool NewData,
                             bool IgnoreData)
{
    FSetup = ASetup;
    FWvlHandler = AWaveletHandler;
    TGLAxis3d* ax = FDiagramGL3D->Axis();
    const QString shortName = FWvlHandler ? FWvlHandler->Setup().strShort() : ASetup.strShort();
    ax->SetAxisText(axYAxis, SWv3dCoefficients.arg(shortName));

    const bool wasVisible = FHeightField->Visible();
    const bool visible = !IgnoreData && FWvlHandler && !FWvlHandler->SA().empty() && FWvlHandler->BitmapValid();
    FHeightField->SetVisible(visible);
    // a table of zeros has no magnitude scale of its own (the handler's is
    // a unit one for drawing): the height axis shows no numbers, and the
    // header says why
    const bool allZero = visible && FWvlHandler->AllZero();
    ShowScales(visible, !allZero);
    HeaderTop()->SetCaption(allZero ? SWv3dTopHeader.arg(shortName) + QStringLiteral(" - ") + SWvAllZero
                                    : SWv3dTopHeader.arg(shortName));

    // The axes reach half a sample and half a step beyond the table; the
    // net's vertex of a cell stands at the cell's own time and frequency.
    double xLo = 0, xHi = 0, zLo = 0, zHi = 0;
    const double r = FWvlHandler ? FWvlHandler->SampleRate() : 0;
    if (r != 0) {
        xLo = (ASetup.Offset - 0.5) * 1e6 / r;
        xHi = (ASetup.Offset - 0.5 + FWvlHandler->Range()) * 1e6 / r;
        ax->SetScale(axXAxis, scLin);
        ax->SetUserUnitsX(xLo, xHi, 0.05);
        const double d = FWvlHandler->FreqStepHz();
        zLo = std::max(0.0, FWvlHandler->ColumnFreqHz(0) - d * 0.5) / 1000;
        zHi = (FWvlHandler->ColumnFreqHz(FWvlHandler->MMax()) + d * 0.5) / 1000;
        ax->SetScale(axZAxis, scLin);
        ax->SetUserUnitsZ(zLo, zHi, 0.05);
    }

    if (visible) {
        const TScaler* colors = FWvlHandler->ColScaler();
        const bool rebuild = NewData || !wasVisible || ColorsDiffer();
        const TScale kind = colors ? colors->Scale() : scLin;
        const double max3D = FWvlHandler->Max3D();
        const double yLo = kind == scLog ? max3D * LogFloorShare : 0;
        ax->SetScale(axYAxis, kind);
        ax->SetUserUnitsY(yLo, max3D, 0.01);
        FHeightField->SetFloor(yLo);
        if (rebuild) {
            const TWTDoubleArr2D& sa = FWvlHandler->SA();
            FHeightField->SetTable(&sa);
            const int32_t rows = int32_t(sa.size());
            const int32_t cols = sa.empty() ? 0 : int32_t(sa.front().size());
            FHeightField->WorkLo = {0, 0, 0};
            FHeightField->WorkHi = {std::max(rows - 1, 0), 0, std::max(cols - 1, 0)};
            if (r != 0) {
                FHeightField->SetScale(0, 0, rows - 1, FWvlHandler->RowTimeUS(0, ASetup.Offset),
                                       FWvlHandler->RowTimeUS(rows - 1, ASetup.Offset));
                FHeightField->SetScale(2, 0, cols - 1, FWvlHandler->ColumnFreqHz(0) / 1000,
                                       FWvlHandler->ColumnFreqHz(cols - 1) / 1000);
            }
            FHeightField->StructureChange();
            if (colors) {
                const TRainbowTable& rainbow = FWvlHandler->RainBow();
                FHeightField->SetupColors(colors->UserLo(), colors->UserHi(), int32_t(rainbow.size()),
                                          rainbow.empty() ? nullptr : rainbow.data(), kind, true, true);
            }
        }
    }
    FDiagramGL3D->SetDefaultView();
    FDiagramGL3D->UpdateObjects();
    FDiagramGL3D->ModifyAndInvalidate();
}

TWave3DView TWave3DContainer::View() const
{
    const TGLNode* cube = FDiagramGL3D->MainCube();
    return {cube->Position(), cube->Rotation(), cube->Scale()};
}

void TWave3DContainer::SetView(const TWave3DView& AView)
{
    TGLNode* cube = FDiagramGL3D->MainCube();
    cube->SetPosition(AView.Position);
    cube->SetRotation(AView.Rotation);
    cube->SetScale(AView.Scale);
    // a zoom by 1 checks the scale and renders the new orientation
    FDiagramGL3D->Zoom(1.0);
}

void TWave3DContainer::Clear()
{
    FHeightField->SetVisible(false);
    ShowScales(false);
    FDiagramGL3D->ModifyAndInvalidate();
}

void TWave3DContainer::ShowScales(bool AShow, bool AShowMagnitude)
{
    TGLAxis3d* ax = FDiagramGL3D->Axis();
    for (int i = 0; i < 6; ++i) {
        // options 2 and 3 are those of the magnitude (Y) axis
        const bool show = AShow && (AShowMagnitude || i / 2 != axYAxis);
        if (show == FScalesShown[size_t(i)])
            continue;
        FScalesShown[size_t(i)] = show;
        if (!show) {
            FScalesKept[size_t(i)] = ax->AxOptions(i);
            ax->SetAxOptions(i, WithoutScale(FScalesKept[size_t(i)]));
        } else {
            ax->SetAxOptions(i, FScalesKept[size_t(i)]);
        }
    }
}
