/*
 * Paints the marker on top of the base waveform picture and updates its handles whenever a display
 * mode is set.
 */
#include "trview/wvmrkdia.h"

TWaveMarkerDiagram::TWaveMarkerDiagram(QWidget* AOwner) : TWaveDiagram(AOwner), FMarker(std::make_unique<TTRMarker>(this))
{
}

TWaveMarkerDiagram::~TWaveMarkerDiagram() = default;

void TWaveMarkerDiagram::SetDisplayMode(TTRDisplayMode Value)
{
    TWaveDiagram::SetDisplayMode(Value);
    // Comes after the base call, so the handles follow the new mode.
    FMarker->UpdateHandles();
}

void TWaveMarkerDiagram::DoPaintDoubleMap()
{
    TWaveDiagram::DoPaintDoubleMap();
    if (FDisplayMode != tmSampledSignal)
        return;
    Axis().SetClipping();
    FMarker->Paint();
    // Lifts the clip, or later drawing on this canvas would stay cut.
    if (TCanvas* c = Canvas())
        c->ClearClip();
}
