#pragma once
// The waveform diagram with the offset/range bracket drawn over the signal.
#include <memory>

#include "trview/trmarker.h"
#include "trview/wavediag.h"

class TWaveMarkerDiagram : public TWaveDiagram {
    Q_OBJECT
public:
    explicit TWaveMarkerDiagram(QWidget* AOwner = nullptr);
    ~TWaveMarkerDiagram() override;

    TTRMarker& Marker() { return *FMarker; }
    void SetDisplayMode(TTRDisplayMode Value) override;

protected:
    // The bracket over the cached picture, in the signal mode only.
    void DoPaintDoubleMap() override;

    std::unique_ptr<TTRMarker> FMarker;
};
