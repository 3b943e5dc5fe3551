#pragma once
// The numbering of the corners and edges of a 3-D axis box, shared by the
// canvas-drawn box and the OpenGL axis cube so that both speak of the same
// vertex 1 .. 8 and edge 1 .. 12.
//
// Vertex k sits at the low or high limit of each axis as CubeCorners[k - 1]
// says; its diagonally opposite vertex is VIDOpp. Each edge joins two
// vertices along one axis. PMask is a vertex's bit (bit VID - 1), and for an
// edge the union of its two vertices' bits, so an edge touches vertex v when
// (edge.PMask & vertex.PMask) != 0.
//
// Plain constant data: no library needs linking to use it.
#include <array>
#include <cstdint>

#include "diagram/diadefs.h"

struct TCubeVertex {
    int32_t VID;     // 1 .. 8
    int32_t VIDOpp;  // the diagonally opposite vertex
    int32_t PMask;   // 1 << (VID - 1)
};

// Whether a vertex lies at the high limit of X, Y and Z.
struct TCubeCorner {
    bool XHi, YHi, ZHi;
};

struct TCubeLine {
    int32_t LID;  // 1 .. 12
    const TCubeVertex* CV1;
    const TCubeVertex* CV2;
    int32_t PMask;  // CV1->PMask | CV2->PMask
    TAxis Axis;     // the axis the edge runs along
};

inline constexpr std::array<TCubeVertex, 8> CubeVertices{{
    {1, 7, 0x01},
    {2, 8, 0x02},
    {3, 5, 0x04},
    {4, 6, 0x08},
    {5, 3, 0x10},
    {6, 4, 0x20},
    {7, 1, 0x40},
    {8, 2, 0x80},
}};

inline constexpr std::array<TCubeCorner, 8> CubeCorners{{
    {false, false, false},  // 1: XLo YLo ZLo
    {false, true, false},   // 2: XLo YHi ZLo
    {true, true, false},    // 3: XHi YHi ZLo
    {true, false, false},   // 4: XHi YLo ZLo
    {false, false, true},   // 5: XLo YLo ZHi
    {false, true, true},    // 6: XLo YHi ZHi
    {true, true, true},     // 7: XHi YHi ZHi
    {true, false, true},    // 8: XHi YLo ZHi
}};

namespace cube3d_detail {
constexpr TCubeLine Edge(int32_t id, int32_t v1, int32_t v2, TAxis axis)
{
    return {id, &CubeVertices[size_t(v1 - 1)], &CubeVertices[size_t(v2 - 1)],
            CubeVertices[size_t(v1 - 1)].PMask | CubeVertices[size_t(v2 - 1)].PMask, axis};
}
}  // namespace cube3d_detail

inline constexpr std::array<TCubeLine, 12> CubeLines{{
    cube3d_detail::Edge(1, 1, 4, axXAxis),
    cube3d_detail::Edge(2, 1, 2, axYAxis),
    cube3d_detail::Edge(3, 2, 3, axXAxis),
    cube3d_detail::Edge(4, 4, 3, axYAxis),
    cube3d_detail::Edge(5, 5, 8, axXAxis),
    cube3d_detail::Edge(6, 5, 6, axYAxis),
    cube3d_detail::Edge(7, 6, 7, axXAxis),
    cube3d_detail::Edge(8, 8, 7, axYAxis),
    cube3d_detail::Edge(9, 1, 5, axZAxis),
    cube3d_detail::Edge(10, 2, 6, axZAxis),
    cube3d_detail::Edge(11, 3, 7, axZAxis),
    cube3d_detail::Edge(12, 4, 8, axZAxis),
}};
