#pragma once
// OpenGL through libepoxy. Only the GLES 3.0 subset of the API is used, so the same code
// runs on a desktop 3.3 core context and on a phone's GLES 3 context.
#include <epoxy/gl.h>
