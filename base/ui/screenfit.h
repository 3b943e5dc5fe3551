#pragma once

#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// A window whose content grows with the data keeps to the available part of
// its screen: the height its frame may take (the title bar and frame taken
// as 40 pixels; a window without a screen yet as on 1024 x 768), and a move
// that puts a frame reaching past an edge back inside.
inline int ScreenRoomHeight(const QWidget* AWindow)
{
    const QScreen* s = AWindow->screen();
    return (s ? s->availableGeometry().height() : 768) - 40;
}

inline void KeepOnScreen(QWidget* AWindow)
{
    const QScreen* s = AWindow->screen();
    if (!s)
        return;
    const QRect avail = s->availableGeometry(), frame = AWindow->frameGeometry();
    if (avail.contains(frame))
        return;
    AWindow->move(std::clamp(AWindow->x(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width())),
                  std::clamp(AWindow->y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height())));
}
