#pragma once
// The edge of its container a control is aligned to. The container places
// aligned controls; a control reads its alignment where its picture depends
// on it (a legend at a side edge centres its rows vertically).
//
// The alignment is also kept on the widget itself (WidgetAlign), so that a
// container places every kind of child by one rule.
#include <QVariant>
#include <QWidget>
#include <cstdint>

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

inline void SetWidgetAlign(QWidget* w, TAlign a)
{
    w->setProperty("torvikAlign", int(a));
}
inline TAlign WidgetAlign(const QWidget* w)
{
    const QVariant v = w->property("torvikAlign");
    return v.isValid() ? TAlign(v.toInt()) : alNone;
}

// The largest share of the room left to it that a control's band takes:
// of the height for a top or bottom band, of the width for a side band.
// 0 is the container's own rule (a bottom band at most half, others all
// they ask for).
inline void SetWidgetMaxShare(QWidget* w, double share)
{
    w->setProperty("torvikMaxShare", share);
}
inline double WidgetMaxShare(const QWidget* w)
{
    const QVariant v = w->property("torvikMaxShare");
    return v.isValid() ? v.toDouble() : 0;
}
