#pragma once
// What the X server reports of the running program's windows, asked on the
// program's own X connection (so every request the program made before is
// seen first): the stacking order of the top-level windows, whether a window
// is mapped, and which window has the keyboard focus. Only in a program
// started on the xcb platform; elsewhere the answers are empty.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

inline xcb_connection_t* XConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The children of the root window, from the bottom of the stack to its top.
inline std::vector<uint32_t> XStackingOrder()
{
    std::vector<uint32_t> ids;
    xcb_connection_t* c = XConnection();
    if (!c)
        return ids;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(r);
        ids.assign(children, children + xcb_query_tree_children_length(r));
        std::free(r);
    }
    return ids;
}

// Whether the window is mapped and all its ancestors are (it can be seen).
inline bool XViewable(uint32_t AWindow)
{
    xcb_connection_t* c = XConnection();
    if (!c)
        return false;
    bool viewable = false;
    if (xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, AWindow), nullptr)) {
        viewable = r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
    }
    return viewable;
}

// The window that has the keyboard focus (0 when none).
inline uint32_t XFocusWindow()
{
    xcb_connection_t* c = XConnection();
    if (!c)
        return 0;
    uint32_t focus = 0;
    if (xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
        focus = r->focus;
        std::free(r);
    }
    return focus;
}
