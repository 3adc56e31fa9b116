/*
 * Turns a vertex and a fragment source into a linked GL program; compiling needs a current
 * context. Each stage is compiled behind a preamble picked from the context's version string, then
 * both are attached and linked. A failing step logs the driver's text, deletes the GL objects made
 * so far and gives 0.
 */
#include "render/shader.hpp"

#include "core/log.hpp"
#include "render/gl.hpp"

#include <cstring>

namespace Vantorel::Engine {

bool CurrentContextIsGles() {
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // A null version string counts as desktop GL.
    return v && std::strstr(v, "OpenGL ES") != nullptr;
}

std::string ShaderPreamble(bool gles) {
    return gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
}

namespace {
std::string InfoLog(GLuint object, bool program) {
    GLint len = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
    // At least one byte, so data() has room even for an empty log; the terminator GL writes is
    // trimmed below.
    std::string log(size_t(std::max(len, 1)), '\0');
    if (program) glGetProgramInfoLog(object, len, nullptr, log.data());
    else glGetShaderInfoLog(object, len, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint CompileStage(GLenum stage, const std::string& source, const std::string& name, std::string* message) {
    GLuint sh = glCreateShader(stage);
    const std::string full = ShaderPreamble(CurrentContextIsGles()) + "#line 1\n" + source;
    const char* src = full.c_str();
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log = InfoLog(sh, false);
        Log::Errorf("Shader {} ({} stage) failed to compile: {}", name, stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        if (message) *message = log;
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}
} // namespace

uint32_t CompileProgram(const std::string& name, const std::string& vs, const std::string& fs, std::string* message) {
    GLuint v = CompileStage(GL_VERTEX_SHADER, vs, name, message);
    if (!v) return 0;
    GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs, name, message);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Attached shaders are only flagged here; GL frees them along with the program.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::string log = InfoLog(p, true);
        Log::Errorf("Shader {} failed to link: {}", name, log);
        if (message) *message = log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace Vantorel::Engine
