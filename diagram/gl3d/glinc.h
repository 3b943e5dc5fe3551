#pragma once
// The fixed-function OpenGL and GLU headers, in one place.
#include <GL/gl.h>
#include <GL/glu.h>
