#pragma once
// A print onto the recording paint device, as a bitmap target of its size
// draws it.
#include <gtest/gtest.h>

#include <QRect>
#include <functional>

#include "base/ui/basctrl.h"
#include "base/ui/canvas.h"
#include "base/ui/recording_paint_device.h"

inline void PrintRecorded(TRecordingPaintDevice& Dev, int Dpi, const std::function<void(TTargetInfo&)>& Print)
{
    TCanvas canvas;
    ASSERT_TRUE(canvas.Begin(&Dev));
    TTargetInfo target(tdBitmap, &canvas, Dpi);
    target.SetOutRect(QRect(0, 0, Dev.width(), Dev.height()));
    Print(target);
    canvas.End();
}
