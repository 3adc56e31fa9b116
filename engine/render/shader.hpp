#pragma once
// Compiling GLSL for the current context. Sources keep to the GLES 3.0 subset; the
// #version line (330 core or 300 es with precision) is added here. A failed compile or
// link logs the compiler's own message, naming the shader, and gives 0.
#include <cstdint>
#include <string>

namespace Vantorel::Engine {

// True when the current context is OpenGL ES.
bool CurrentContextIsGles();
std::string ShaderPreamble(bool gles);
// A linked program, or 0 with the compiler's message logged (and stored in *message).
uint32_t CompileProgram(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource,
                        std::string* message = nullptr);

} // namespace Vantorel::Engine
