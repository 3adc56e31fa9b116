/*
 * Draws a world into whichever framebuffer is bound, and can read the result back as an image. GPU
 * copies of shaders, meshes and images are made on first use and cached in Impl; meshes and images
 * are uploaded again when their version changes. A frame runs through the ordinary cameras in
 * depth order (opaque items, transparent items, then particles), the UI lists, the cameras that
 * draw over the UI, and the statistics overlay. Draw items hold raw pointers, so Impl keeps the
 * frame's meshes and materials alive until the next frame starts. A GL context must be current
 * from construction to destruction.
 */
#include "render/renderer.hpp"

#include "core/log.hpp"
#include "render/camera.hpp"
#include "render/components.hpp"
#include "render/gl.hpp"
#include "render/image_io.hpp"
#include "render/material.hpp"
#include "render/mesh.hpp"
#include "render/particle_system.hpp"
#include "render/shader.hpp"
#include "scene/scene_object.hpp"
#include "scene/world.hpp"

#include <stb_easy_font.h>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace Vantorel::Engine {

namespace {


// Vertex layout shared by mesh buffers and particle quads. Attribute locations 0 to 3 follow the
// field order, so a change here must be matched in both places that set up the pointers: MeshFor
// and the Renderer constructor.
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
    uint8_t color[4];
};
// 12 + 12 + 8 + 4 bytes. The array is uploaded as raw memory with sizeof(Vertex) as the stride, so
// padding would grow each buffer unnoticed.
static_assert(sizeof(Vertex) == 36);

// First of four consecutive attribute locations, 4 to 7, one for each column of the model matrix.
// They come straight after the four locations Vertex uses.
constexpr GLuint kModelAttrib = 4;

// Clamping comes before the cast because a uint8_t wraps: 1.2 would become 306 and end up as 50.
// Rounding is to nearest, so 0.5 gives 127.5 and then 128.
uint8_t ToByte(float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

// One oversized triangle made from gl_VertexID alone, without a vertex buffer: ids 0, 1 and 2 give
// (-1,-1), (3,-1) and (-1,3), which covers the whole viewport. v_t runs from 0 at the bottom to 2
// at the far corner, so it passes 1 exactly at the top edge of the screen.
const char* kSkyVertex = R"(
out float v_t;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    v_t = p.y * 0.5 + 0.5;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";
const char* kSkyFragment = R"(
in float v_t;
uniform vec4 u_top;
uniform vec4 u_bottom;
out vec4 fragColor;
void main() { fragColor = mix(u_bottom, u_top, clamp(v_t, 0.0, 1.0)); }
)";

// The UI pass draws a run of batches that share a clip rectangle in one call, with up to
// kUiTextureUnits textures bound at once; each vertex carries the unit it samples.
constexpr int kUiTextureUnits = 8;

// Takes positions in UI units with the origin at the top left and y pointing down, hence the
// flipped y: (0,0) lands at clip (-1,1) and (u_screen.x, u_screen.y) at (1,-1).
const char* kUiVertex = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_slot;
uniform vec2 u_screen;
out vec2 v_uv;
out vec4 v_color;
out float v_slot;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    v_slot = a_slot;
    gl_Position = vec4(a_position.x / u_screen.x * 2.0 - 1.0, 1.0 - a_position.y / u_screen.y * 2.0, 0.0, 1.0);
}
)";
// The slot arrives as a float equal at all three corners of a triangle. Thresholds halfway between
// whole numbers absorb interpolation error: slot 2 may come in as 1.9999 and still picks u_tex2.
// The sampler count and the branches have to agree with kUiTextureUnits.
const char* kUiFragment = R"(
in vec2 v_uv;
in vec4 v_color;
in float v_slot;
uniform sampler2D u_tex0;
uniform sampler2D u_tex1;
uniform sampler2D u_tex2;
uniform sampler2D u_tex3;
uniform sampler2D u_tex4;
uniform sampler2D u_tex5;
uniform sampler2D u_tex6;
uniform sampler2D u_tex7;
out vec4 fragColor;
vec4 pick() {
    // GLES 3.0 cannot index samplers by a varying: branch instead.
    if (v_slot < 0.5) return texture(u_tex0, v_uv);
    if (v_slot < 1.5) return texture(u_tex1, v_uv);
    if (v_slot < 2.5) return texture(u_tex2, v_uv);
    if (v_slot < 3.5) return texture(u_tex3, v_uv);
    if (v_slot < 4.5) return texture(u_tex4, v_uv);
    if (v_slot < 5.5) return texture(u_tex5, v_uv);
    if (v_slot < 6.5) return texture(u_tex6, v_uv);
    return texture(u_tex7, v_uv);
}
void main() { fragColor = pick() * v_color; }
)";

// UiVertex plus the texture unit it samples. The constructor describes this layout to uiVao field
// by field, with the four colour bytes normalised to 0..1.
struct GpuUiVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
    float slot;
};

// A linked shader with its uniform locations looked up once. An id of 0 records a failed compile,
// and a location of -1 means the shader has no such uniform.
struct Program {
    GLuint id = 0;
    struct Uniform {
        std::string name;
        GLenum type;
        GLint location;
    };
    std::vector<Uniform> properties; // uniforms named like material properties ("_...")
    GLint viewProj = -1, lightDir = -1, lightColor = -1, ambient = -1;
};

// GPU copy of one mesh, in a single vertex and index buffer with the submeshes as index ranges.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    // Starts at the largest value so that the first comparison with the mesh's version differs and
    // triggers the upload.
    uint32_t version = ~0u;
    std::vector<std::pair<uint32_t, uint32_t>> submeshes; // first index, count
    uint32_t vertexCount = 0;
    // Watches the mesh without keeping it alive; Collect frees the GL objects once it expires.
    // MeshFor gets a plain reference and cannot set this, so Render fills it in.
    std::weak_ptr<Mesh> owner;
};

// GPU copy of one image, following the same scheme as GpuMesh: the version decides on uploads and
// the weak owner on deletion.
struct GpuTexture {
    GLuint id = 0;
    uint32_t version = ~0u;
    std::weak_ptr<const Image> owner;
};

// One submesh to draw for one camera. The pointers do not own anything; frameMeshes and
// frameMaterials hold the objects. The distance is measured along the camera's forward axis and
// orders the transparent items.
struct DrawItem {
    const Mesh* mesh;
    uint32_t submesh;
    const Material* material;
    glm::mat4 model;
    float distance;
};

} // namespace

struct Renderer::Impl {
    // ProgramFor hands out pointers into this map, which stay valid when further programs are
    // added because std::map does not move its nodes.
    std::map<const Shader*, Program> programs;
    std::unordered_map<uint64_t, GpuMesh> meshes;
    std::unordered_map<uint64_t, GpuTexture> textures;
    // Ids of images already reported as too large, so the error is logged once per image and not
    // on each use.
    std::set<uint64_t> oversizeLogged;
    // Keeps meshes alive while their ids are in use this frame.
    std::vector<std::shared_ptr<Mesh>> frameMeshes;
    // Does the same for materials, whose raw pointers sit in the draw items.
    std::vector<std::shared_ptr<Material>> frameMaterials;
    // Model matrices for a camera's mesh draws, refilled for each camera.
    GLuint instanceVbo = 0;
    GLuint skyProgram = 0, uiProgram = 0;
    GLint skyTop = -1, skyBottom = -1, uiScreen = -1;
    GLint uiTex[kUiTextureUnits] = {};
    // Has no attributes enabled. The sky triangle needs no vertex data, but a vertex array object
    // still has to be bound for the draw.
    GLuint emptyVao = 0;
    GLuint uiVao = 0, uiVbo = 0, uiIbo = 0;
    GLuint particleVao = 0, particleVbo = 0;
    // Offscreen target used by RenderToImage, created on its first call and resized by EnsureFbo.
    GLuint fbo = 0, fboColor = 0, fboDepth = 0;
    int fboW = 0, fboH = 0;
    uint64_t frame = 0;

    // Lighting of the current frame, set at the start of Render and copied into uniforms by
    // ApplyMaterial.
    glm::vec3 lightDir{0, -1, 0}, lightColor{1}, ambient{0.4f};

    // Returns the program for a shader, compiling it on first request, or null if that failed. The
    // failure is cached too, as id 0, so a broken shader is not compiled again on each draw.
    Program* ProgramFor(const Shader* shader) {
        auto it = programs.find(shader);
        if (it != programs.end()) return it->second.id ? &it->second : nullptr;
        Program p;
        p.id = CompileProgram(shader->name, shader->vertexSource, shader->fragmentSource);
        if (p.id) {
            GLint count = 0;
            glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
            for (GLint i = 0; i < count; ++i) {
                char name[128];
                GLsizei len = 0;
                GLint size = 0;
                GLenum type = 0;
                glGetActiveUniform(p.id, GLuint(i), sizeof(name), &len, &size, &type, name);
                // Keeps just the uniforms that materials can set, recognised by the leading
                // underscore. The type is stored as well, since ApplyMaterial chooses the
                // glUniform call by it.
                if (len > 0 && name[0] == '_') p.properties.push_back({name, type, glGetUniformLocation(p.id, name)});
            }
            p.viewProj = glGetUniformLocation(p.id, "u_viewProj");
            p.lightDir = glGetUniformLocation(p.id, "u_lightDir");
            p.lightColor = glGetUniformLocation(p.id, "u_lightColor");
            p.ambient = glGetUniformLocation(p.id, "u_ambient");
        }
        auto& stored = programs[shader] = std::move(p);
        return stored.id ? &stored : nullptr;
    }

    // Returns the GL texture for an image, uploading it when it is new or its version has changed.
    // A null image gives the white texture, so a material without a texture shows its plain
    // colour; an invalid or oversized one gives the placeholder. An upload binds to the active
    // texture unit, so callers select the unit first.
    GLuint Texture(const std::shared_ptr<const Image>& img) {
        // Asked once, on the first call, when a context is sure to be needed anyway. If the query
        // yields nothing usable, 2048 is assumed.
        static const GLint maxSize = [] {
            GLint m = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
            return m > 0 ? m : 2048;
        }();
        bool fits = img && img->valid() && img->width <= maxSize && img->height <= maxSize;
        if (img && img->valid() && !fits && oversizeLogged.insert(img->id).second)
            Log::Errorf("Texture of {}x{} is larger than this GPU takes ({}): drawn as the placeholder", img->width, img->height, maxSize);
        const std::shared_ptr<const Image>& use = fits ? img : (img ? PlaceholderTexture() : WhiteTexture());
        GpuTexture& t = textures[use->id];
        if (!t.id) glGenTextures(1, &t.id);
        if (t.version != use->version) {
            glBindTexture(GL_TEXTURE_2D, t.id);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, use->width, use->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, use->rgba.data());
            // A power of two shares no bits with the number below it: 256 & 255 is 0, while 300 &
            // 299 is 296. Images with both sides a power of two repeat; the rest clamp to their
            // edge.
            bool pow2 = (use->width & (use->width - 1)) == 0 && (use->height & (use->height - 1)) == 0;
            if (use->linearFilter) {
                glGenerateMipmap(GL_TEXTURE_2D);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            } else {
                // No mipmaps are made on this path, so the minifying filter has to be one that
                // ignores them. GL's default expects a mipmap chain and would leave the texture
                // incomplete.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            }
            GLint wrap = pow2 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
            t.version = use->version;
            t.owner = use;
        }
        return t.id;
    }

    // Returns the GPU copy of a mesh, rebuilding both buffers in full when the version differs.
    // The vertex array is set up once and survives later uploads, because it refers to buffer
    // names and not to their contents.
    GpuMesh* MeshFor(const Mesh& mesh) {
        GpuMesh& g = meshes[mesh.id()];
        if (g.version == mesh.version()) return &g;
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, position));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, normal));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, uv));
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void*)offsetof(Vertex, color));
            // Bound while the vertex array is active, which records the index buffer in it. Draws
            // then need to bind just the vertex array.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
            // A divisor of 1 advances the matrix columns once per instance instead of once per
            // vertex. Their pointers are left open here because the offset depends on the group
            // and is set at draw time.
            for (GLuint i = 0; i < 4; ++i) {
                glEnableVertexAttribArray(kModelAttrib + i);
                glVertexAttribDivisor(kModelAttrib + i, 1);
            }
            glBindVertexArray(0);
        }
        std::vector<Vertex> verts(mesh.positions.size());
        for (size_t i = 0; i < verts.size(); ++i) {
            Vertex& v = verts[i];
            v.position = mesh.positions[i];
            // Streams shorter than the positions are filled with defaults: normal straight up, uv
            // zero, colour white.
            v.normal = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0, 1, 0);
            v.uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0);
            glm::vec4 c = i < mesh.colors.size() ? mesh.colors[i] : glm::vec4(1);
            for (int k = 0; k < 4; ++k) v.color[k] = ToByte(c[k]);
        }
        std::vector<uint32_t> indices;
        g.submeshes.clear();
        for (auto& sub : mesh.submeshes) {
            // Opens the range with a count of 0 and closes it after the loop. Two submeshes of 6
            // and 3 valid indices become {0,6} and {6,3}. A submesh with nothing usable keeps its
            // entry with count 0, so submesh numbers still match the mesh's own.
            g.submeshes.push_back({uint32_t(indices.size()), 0});
            // Whole triangles only: one bad index drops its triangle, not the rest's order.
            for (size_t t = 0; t + 2 < sub.size(); t += 3)
                if (sub[t] < verts.size() && sub[t + 1] < verts.size() && sub[t + 2] < verts.size())
                    indices.insert(indices.end(), {sub[t], sub[t + 1], sub[t + 2]});
            g.submeshes.back().second = uint32_t(indices.size()) - g.submeshes.back().first;
        }
        // The index buffer binding belongs to the bound vertex array. Without unbinding first, the
        // next lines would replace the index buffer of whatever mesh was drawn last.
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(Vertex)), verts.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
        g.version = mesh.version();
        g.vertexCount = uint32_t(verts.size());
        return &g;
    }

    // Makes a material current: program, frame uniforms, the material's own properties, then
    // blending, culling and depth writes. The program is passed in and must be the one built from
    // this material's shader.
    void ApplyMaterial(const Material& m, Program& p, const glm::mat4& viewProj) {
        glUseProgram(p.id);
        if (p.viewProj >= 0) glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
        if (p.lightDir >= 0) glUniform3fv(p.lightDir, 1, glm::value_ptr(lightDir));
        if (p.lightColor >= 0) glUniform3fv(p.lightColor, 1, glm::value_ptr(lightColor));
        if (p.ambient >= 0) glUniform3fv(p.ambient, 1, glm::value_ptr(ambient));
        int unit = 0;
        for (auto& u : p.properties) {
            switch (u.type) {
            case GL_FLOAT_VEC4: {
                auto it = m.colors().find(u.name);
                // A property the material lacks is written as zero and not skipped. Uniforms keep
                // their value inside the program, so otherwise the previous material with the same
                // shader would show through.
                glm::vec4 c = it == m.colors().end() ? glm::vec4(0) : it->second;
                glUniform4fv(u.location, 1, glm::value_ptr(c));
                break;
            }
            case GL_FLOAT_VEC3: {
                auto it = m.colors().find(u.name);
                glm::vec3 c = it == m.colors().end() ? glm::vec3(0) : glm::vec3(it->second);
                glUniform3fv(u.location, 1, glm::value_ptr(c));
                break;
            }
            case GL_FLOAT: {
                auto it = m.floats().find(u.name);
                glUniform1f(u.location, it == m.floats().end() ? 0.0f : it->second);
                break;
            }
            case GL_SAMPLER_2D: {
                // Samplers get units 0, 1, 2 and so on in the order of the property list. The unit
                // is made active before Texture runs, since an upload inside it binds to the
                // active unit.
                glActiveTexture(GLenum(GL_TEXTURE0 + unit));
                glBindTexture(GL_TEXTURE_2D, Texture(m.GetTexture(u.name)));
                glUniform1i(u.location, unit);
                ++unit;
                break;
            }
            default: break;
            }
        }
        // Later code that binds a texture without choosing a unit then works on unit 0.
        glActiveTexture(GL_TEXTURE0);
        switch (m.blend) {
        case BlendMode::Opaque: glDisable(GL_BLEND); break;
        case BlendMode::Alpha:
            glEnable(GL_BLEND);
            // Alpha has its own factors so that the target's coverage adds up properly. A source
            // alpha of 0.5 over an opaque target gives 0.5 + 1 * 0.5 = 1; with the colour factors
            // it would be 0.25 + 0.5 = 0.75.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case BlendMode::Additive:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            break;
        }
        if (m.doubleSided) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
        // This setting outlives the draw. A material without zWrite leaves depth writes off, and
        // glClear obeys the mask, which is why depth writes are switched on again before a camera
        // clears.
        glDepthMask(m.zWrite ? GL_TRUE : GL_FALSE);
    }

    // Creates or resizes the offscreen target, keeping it as it is when the size matches. It may
    // leave the framebuffer bound, so a caller has to save the previous binding beforehand. Both
    // sizes must be positive.
    void EnsureFbo(int w, int h) {
        if (fbo && fboW == w && fboH == h) return;
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            glGenRenderbuffers(1, &fboColor);
            glGenRenderbuffers(1, &fboDepth);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, fboColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, fboDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fboColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fboDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) Log::Error("Offscreen framebuffer is incomplete");
        fboW = w;
        fboH = h;
    }

    // Drops GL objects whose mesh or image no longer exists.
    void Collect() {
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.owner.expired()) {
                glDeleteTextures(1, &it->second.id);
                // erase returns the next entry, so the iterator moves on in just one of the two
                // branches.
                it = textures.erase(it);
            } else ++it;
        }
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.owner.expired()) {
                glDeleteVertexArrays(1, &it->second.vao);
                glDeleteBuffers(1, &it->second.vbo);
                glDeleteBuffers(1, &it->second.ibo);
                it = meshes.erase(it);
            } else ++it;
        }
    }
};

// Creates the GL objects that do not depend on a scene: the sky and UI programs, the stream
// buffers and their vertex arrays. Mesh, image and material programs follow on demand while
// rendering.
Renderer::Renderer() : _impl(std::make_unique<Impl>()) {
    Impl& d = *_impl;
    glGenBuffers(1, &d.instanceVbo);
    glGenVertexArrays(1, &d.emptyVao);
    d.skyProgram = CompileProgram("Sky", kSkyVertex, kSkyFragment);
    d.skyTop = glGetUniformLocation(d.skyProgram, "u_top");
    d.skyBottom = glGetUniformLocation(d.skyProgram, "u_bottom");
    d.uiProgram = CompileProgram("UI", kUiVertex, kUiFragment);
    d.uiScreen = glGetUniformLocation(d.uiProgram, "u_screen");
    for (int i = 0; i < kUiTextureUnits; ++i) d.uiTex[i] = glGetUniformLocation(d.uiProgram, ("u_tex" + std::to_string(i)).c_str());

    glGenVertexArrays(1, &d.uiVao);
    glGenBuffers(1, &d.uiVbo);
    glGenBuffers(1, &d.uiIbo);
    glBindVertexArray(d.uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, d.uiVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GpuUiVertex), (void*)offsetof(GpuUiVertex, x));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(GpuUiVertex), (void*)offsetof(GpuUiVertex, u));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GpuUiVertex), (void*)offsetof(GpuUiVertex, r));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(GpuUiVertex), (void*)offsetof(GpuUiVertex, slot));
    // uiVao is still bound and so remembers this index buffer. DrawUiListImpl relies on that when
    // it uploads indices without binding the buffer itself.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.uiIbo);

    // Uses the Vertex layout so that mesh shaders work on particles too. Locations 4 to 7 stay
    // disabled here, which makes the shader read the constant matrix columns set before the
    // particle draw.
    glGenVertexArrays(1, &d.particleVao);
    glGenBuffers(1, &d.particleVbo);
    glBindVertexArray(d.particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, d.particleVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, position));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, normal));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, uv));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void*)offsetof(Vertex, color));
    glBindVertexArray(0);
    // The renderer created last becomes the current one.
    CurrentSlot() = this;
}

// Frees the cached and the fixed GL objects, so the context must still be current.
Renderer::~Renderer() {
    // Clears the slot just when it still points here; a renderer created later stays registered.
    if (CurrentSlot() == this) CurrentSlot() = nullptr;
    Impl& d = *_impl;
    for (auto& [k, t] : d.textures) glDeleteTextures(1, &t.id);
    for (auto& [k, m] : d.meshes) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
    }
    for (auto& [k, p] : d.programs)
        if (p.id) glDeleteProgram(p.id);
    glDeleteProgram(d.skyProgram);
    glDeleteProgram(d.uiProgram);
    GLuint bufs[] = {d.instanceVbo, d.uiVbo, d.uiIbo, d.particleVbo};
    glDeleteBuffers(4, bufs);
    GLuint vaos[] = {d.emptyVao, d.uiVao, d.particleVao};
    glDeleteVertexArrays(3, vaos);
    if (d.fbo) {
        glDeleteFramebuffers(1, &d.fbo);
        glDeleteRenderbuffers(1, &d.fboColor);
        glDeleteRenderbuffers(1, &d.fboDepth);
    }
}


// Feeds the frame time shown in the overlay. The first sample is taken as it is, later ones count
// for a tenth: at a smoothed 16 ms, a frame of 26 ms moves the value to 17 ms. The statistics keep
// the raw time.
void Renderer::SetFrameTime(float seconds) {
    float ms = seconds * 1000.0f;
    _smoothedFrameMs = _smoothedFrameMs <= 0 ? ms : _smoothedFrameMs * 0.9f + ms * 0.1f;
    _stats.frameTimeMs = ms;
}

namespace {

// Tells whether a world-space box may be visible. The test is conservative: a box near a frustum
// corner can pass while lying outside, which costs a draw but does not make anything vanish.
bool InFrustum(const Bounds& b, const glm::mat4& viewProj) {
    // Gribb-Hartmann planes; a box is out when it lies wholly behind one plane.
    glm::mat4 m = glm::transpose(viewProj);
    // glm stores columns, so after the transpose m[i] is row i of the matrix. The six sums stand
    // for -w <= x, y, z <= w in clip space, with the normals pointing inwards.
    const glm::vec4 planes[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
    glm::vec3 c = b.center(), e = b.extents();
    for (auto& p : planes) {
        // Reach of the box along the plane's normal. The planes are not normalised; both sides of
        // the sum scale alike and just the sign matters.
        float r = e.x * std::abs(p.x) + e.y * std::abs(p.y) + e.z * std::abs(p.z);
        if (glm::dot(glm::vec3(p), c) + p.w + r < 0) return false;
    }
    return true;
}

// Draws one UI list with as few calls as its clip rectangles and textures allow. It first sorts
// the batches into runs on the CPU, then uploads one vertex and one index buffer and issues a call
// per run. Blending and depth state come from the caller, and the scissor test is off afterwards.
void DrawUiListImpl(Renderer::Impl& d, const UiDrawList& list, int width, int height, FrameStats& stats,
                    std::function<GLuint(const std::shared_ptr<const Image>&)> texture) {
    if (list.batches.empty() || list.vertices.empty()) return;
    // A list may be laid out for a screen size of its own; zero means the size of the target. With
    // a list width of 960 on a target of 1920 pixels, sx is 2. The shader scales positions through
    // u_screen, while sx and sy serve the clip rectangles, which GL wants in pixels.
    float sw = list.screenWidth > 0 ? float(list.screenWidth) : float(width);
    float sh = list.screenHeight > 0 ? float(list.screenHeight) : float(height);
    float sx = float(width) / sw, sy = float(height) / sh;

    // Runs: consecutive batches with one clip rectangle and at most kUiTextureUnits
    // textures. Triangles keep the list's order inside a run, so overlaps stay right.
    struct Run {
        UiClipRect clip;
        std::vector<const Image*> textures;
        std::vector<std::shared_ptr<const Image>> keep;
        uint32_t first = 0, count = 0;
    };
    std::vector<Run> runs;
    std::vector<GpuUiVertex> verts(list.vertices.size());
    for (size_t i = 0; i < verts.size(); ++i) {
        const UiVertex& v = list.vertices[i];
        verts[i] = {v.x, v.y, v.u, v.v, v.r, v.g, v.b, v.a, -1.0f};
    }
    std::vector<int> vertexRun(verts.size(), -1);
    std::vector<uint32_t> indices;
    indices.reserve(list.indices.size());
    for (const UiBatch& b : list.batches) {
        // The sum is formed in size_t so that a large firstIndex does not wrap in 32 bits and slip
        // past the check.
        if (b.indexCount == 0 || size_t(b.firstIndex) + b.indexCount > list.indices.size()) continue;
        const Image* tex = b.texture ? b.texture.get() : nullptr;
        bool fresh = runs.empty() || !(runs.back().clip == b.clip);
        if (!fresh) {
            auto& t = runs.back().textures;
            // A full run can still take a batch whose texture it already holds. Just a ninth
            // different texture opens a new run.
            fresh = std::find(t.begin(), t.end(), tex) == t.end() && t.size() >= size_t(kUiTextureUnits);
        }
        if (fresh) {
            runs.push_back({});
            runs.back().clip = b.clip;
            runs.back().first = uint32_t(indices.size());
        }
        Run& run = runs.back();
        auto it = std::find(run.textures.begin(), run.textures.end(), tex);
        // If the texture is not in the run yet, the iterator is at the end and the result equals
        // the list's size, which is the position the push_back below gives it.
        float slot = float(it - run.textures.begin());
        if (it == run.textures.end()) {
            run.textures.push_back(tex);
            // Runs parallel to textures, so the position in either list is the texture unit to
            // bind.
            run.keep.push_back(b.texture);
        }
        const int runIndex = int(runs.size() - 1);
        // Steps by whole triangles; one or two indices left over at the end of a batch are
        // ignored.
        for (uint32_t k = 0; k + 2 < b.indexCount; k += 3) {
            const uint32_t* tri = &list.indices[b.firstIndex + k];
            if (tri[0] >= list.vertices.size() || tri[1] >= list.vertices.size() || tri[2] >= list.vertices.size())
                continue; // a broken triangle is dropped whole
            for (int c = 0; c < 3; ++c) {
                uint32_t idx = tri[c];
                if (vertexRun[idx] == runIndex && verts[idx].slot != slot) {
                    // A vertex shared by batches of two textures: give this one its own copy.
                    GpuUiVertex copy = verts[idx];
                    copy.slot = slot;
                    verts.push_back(copy);
                    vertexRun.push_back(runIndex);
                    idx = uint32_t(verts.size() - 1);
                } else {
                    verts[idx].slot = slot;
                    vertexRun[idx] = runIndex;
                }
                indices.push_back(idx);
            }
        }
        // Recomputed after each batch, as a run may gather several. Their indices lie together,
        // which lets a single call draw them.
        run.count = uint32_t(indices.size()) - run.first;
    }
    if (indices.empty()) return;

    glUseProgram(d.uiProgram);
    glUniform2f(d.uiScreen, sw, sh);
    for (int i = 0; i < kUiTextureUnits; ++i) glUniform1i(d.uiTex[i], i);
    // The vertex array has to be bound before the index upload, because it supplies the index
    // buffer binding.
    glBindVertexArray(d.uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, d.uiVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(GpuUiVertex)), verts.data(), GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STREAM_DRAW);
    for (const Run& run : runs) {
        if (run.count == 0) continue;
        if (run.clip.enabled) {
            // Rounded outwards so that a fractional clip edge does not cut off a partly covered
            // pixel.
            int x0 = int(std::floor(run.clip.x * sx)), x1 = int(std::ceil((run.clip.x + run.clip.width) * sx));
            int y1 = int(std::ceil((run.clip.y + run.clip.height) * sy)), y0 = int(std::floor(run.clip.y * sy));
            glEnable(GL_SCISSOR_TEST);
            // GL counts scissor rows from the bottom and the UI from the top. On a target 600
            // high, a clip from y 100 to 150 becomes a box starting at 600 - 150 = 450 with height
            // 50. Negative sizes are a GL error, hence the max.
            glScissor(x0, height - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        for (size_t t = 0; t < run.keep.size(); ++t) {
            glActiveTexture(GLenum(GL_TEXTURE0 + t));
            glBindTexture(GL_TEXTURE_2D, texture(run.keep[t]));
        }
        glDrawElements(GL_TRIANGLES, GLsizei(run.count), GL_UNSIGNED_INT, (void*)(uintptr_t(run.first) * 4));
        stats.drawCalls++;
        stats.uiBatches++;
        stats.triangles += int(run.count / 3);
    }
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

} // namespace

// Renders one frame into the bound framebuffer. It collects lights, cameras, renderers and
// particle systems once, then draws each camera from those lists. Statistics start afresh, so they
// describe the latest call alone.
void Renderer::Render(World& world, int width, int height) {
    auto t0 = std::chrono::steady_clock::now();
    Impl& d = *_impl;
    // The frame time comes from SetFrameTime, outside this call, so it has to survive the reset.
    float keepFrame = _stats.frameTimeMs;
    _stats = {};
    _stats.frameTimeMs = keepFrame;
    width = std::max(width, 1);
    height = std::max(height, 1);
    d.frame++;

    // Light and ambient.
    d.lightDir = RenderSettings::defaultLightDirection();
    d.lightColor = glm::vec3(1.0f);
    // Just one light is used: the first active one found. Without one, the default direction and
    // plain white apply.
    for (Light* l : world.Enabled<Light>())
        if (l->isActiveAndEnabled()) {
            d.lightDir = l->direction();
            d.lightColor = l->color * l->intensity;
            break;
        }
    d.ambient = RenderSettings::ambientLight();

    std::vector<Camera*> cameras;
    for (Camera* c : world.Enabled<Camera>())
        if (c->isActiveAndEnabled()) cameras.push_back(c);
    // Lower depth draws first and so ends up beneath. The stable sort keeps cameras of equal depth
    // in the order the world lists them.
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    std::vector<MeshRenderer*> renderers;
    for (MeshRenderer* r : world.Enabled<MeshRenderer>())
        if (r->isActiveAndEnabled()) renderers.push_back(r);
    std::vector<ParticleSystem*> particleSystems;
    for (ParticleSystem* p : world.Enabled<ParticleSystem>())
        if (p->isActiveAndEnabled() && p->particleCount() > 0) particleSystems.push_back(p);

    // Clearing is affected by the scissor box and the write masks, which earlier drawing may have
    // left in another state.
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (cameras.empty()) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Declared outside the lambda so that the cameras share their memory; each camera clears them
    // before use.
    std::vector<DrawItem> opaque, transparent;
    std::vector<glm::mat4> instances;
    d.frameMeshes.clear();
    d.frameMaterials.clear();
    // Draws everything one camera sees: clear, meshes, then particles. It sets the depth, culling
    // and viewport state it needs, so it can run before the UI or after it.
    auto drawCamera = [&](Camera* cam) {
        cam->SetTargetSize(width, height);
        int vx = int(std::lround(cam->rect.x * float(width))), vy = int(std::lround(cam->rect.y * float(height)));
        int vw = cam->pixelWidth(), vh = cam->pixelHeight();
        glViewport(vx, vy, vw, vh);
        glScissor(vx, vy, vw, vh);
        // glClear ignores the viewport but obeys the scissor box. This confines the clear to the
        // camera's own rectangle and leaves other cameras' areas intact.
        glEnable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        switch (cam->clearFlags) {
        case CameraClearFlags::SolidColor:
            glClearColor(cam->backgroundColor.r, cam->backgroundColor.g, cam->backgroundColor.b, cam->backgroundColor.a);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::Gradient:
            glClear(GL_DEPTH_BUFFER_BIT);
            // With the depth test off GL writes no depth either, so the depth buffer stays as
            // cleared and scene geometry is drawn over the gradient.
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            glUseProgram(d.skyProgram);
            glUniform4fv(d.skyTop, 1, glm::value_ptr(cam->skyTopColor));
            glUniform4fv(d.skyBottom, 1, glm::value_ptr(cam->skyBottomColor));
            glBindVertexArray(d.emptyVao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            _stats.drawCalls++;
            _stats.triangles++;
            break;
        case CameraClearFlags::Depth: glClear(GL_DEPTH_BUFFER_BIT); break;
        case CameraClearFlags::Nothing: break;
        }
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // The view maps the transform's +X to screen right while looking along +Z, a
        // mirror of GL's right-handed eye space: outward faces (counter-clockwise in the
        // world) come out clockwise on screen.
        glFrontFace(GL_CW);

        const glm::mat4 viewProj = cam->viewProjectionMatrix();
        const glm::vec3 camPos = cam->transform().position();
        const glm::vec3 camFwd = cam->transform().forward();
        opaque.clear();
        transparent.clear();
        for (MeshRenderer* r : renderers) {
            // The layer number selects one bit of the mask: layer 3 tests the value 8. Masking
            // with 31 keeps the shift within the 32 bits.
            if (!(cam->cullingMask & (1u << (uint32_t(r->sceneObject().layer()) & 31u)))) continue;
            std::shared_ptr<Mesh> mesh = r->mesh ? r->mesh : Mesh::Placeholder();
            if (mesh->positions.empty()) continue;
            if (frustumCulling && !InFrustum(r->worldBounds(), viewProj)) {
                _stats.renderersCulled++;
                continue;
            }
            _stats.renderersDrawn++;
            d.frameMeshes.push_back(mesh);
            glm::mat4 model = r->transform().localToWorldMatrix();
            // Depth of the object's origin along the view direction, not the straight distance.
            // Submeshes share it, so the stable sort leaves them in order where their queues are
            // equal.
            float dist = glm::dot(glm::vec3(model[3]) - camPos, camFwd);
            for (uint32_t s = 0; s < mesh->submeshes.size(); ++s) {
                std::shared_ptr<Material> mat = mesh->isPlaceholder ? Material::Placeholder() : r->materialFor(s);
                if (!mat) mat = Material::Placeholder();
                d.frameMaterials.push_back(mat);
                DrawItem item{mesh.get(), s, mat.get(), model, dist};
                (mat->transparent() ? transparent : opaque).push_back(item);
            }
        }
        // Orders by queue first, then by what is costly to switch. Equal material, mesh and
        // submesh end up side by side, which the grouping below needs, since it merges neighbours
        // alone.
        auto key = [](const DrawItem& a, const DrawItem& b) {
            if (a.material->renderQueue != b.material->renderQueue) return a.material->renderQueue < b.material->renderQueue;
            if (a.material->shader.get() != b.material->shader.get()) return a.material->shader.get() < b.material->shader.get();
            if (a.material->id() != b.material->id()) return a.material->id() < b.material->id();
            if (a.mesh->id() != b.mesh->id()) return a.mesh->id() < b.mesh->id();
            return a.submesh < b.submesh;
        };
        if (batching) std::stable_sort(opaque.begin(), opaque.end(), key);
        // Blending needs far surfaces first, so within a queue distance decides and not shared
        // state. Transparent items are therefore grouped just where equal ones happen to be
        // adjacent.
        std::stable_sort(transparent.begin(), transparent.end(), [](const DrawItem& a, const DrawItem& b) {
            if (a.material->renderQueue != b.material->renderQueue) return a.material->renderQueue < b.material->renderQueue;
            return a.distance > b.distance;
        });

        // Groups of consecutive items drawn as one instanced call.
        struct Group {
            size_t first, count;
            const std::vector<DrawItem>* list;
        };
        std::vector<Group> groups;
        instances.clear();
        for (const std::vector<DrawItem>* list : {&opaque, &transparent}) {
            for (size_t i = 0; i < list->size();) {
                size_t j = i + 1;
                const DrawItem& a = (*list)[i];
                if (batching)
                    while (j < list->size() && (*list)[j].material == a.material && (*list)[j].mesh == a.mesh &&
                           (*list)[j].submesh == a.submesh)
                        ++j;
                // Recorded before the matrices are appended, so instances.size() is the group's
                // first matrix. Items A, A, B give the groups {0,2} and {2,1} with three matrices.
                // With batching off each group holds one item.
                groups.push_back({instances.size(), j - i, list});
                for (size_t k = i; k < j; ++k) instances.push_back((*list)[k].model);
                i = j;
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, d.instanceVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(glm::mat4)), instances.data(), GL_STREAM_DRAW);
        size_t itemIndex[2] = {0, 0};
        const Material* bound = nullptr;
        for (const Group& g : groups) {
            int which = g.list == &opaque ? 0 : 1;
            const DrawItem& item = (*g.list)[itemIndex[which]];
            // Moved on before the skips below. Otherwise a group left out would make the later
            // groups of that list pick the wrong items.
            itemIndex[which] += g.count;
            Program* prog = d.ProgramFor(item.material->shader.get());
            const Material* mat = item.material;
            // When the shader failed to compile the object appears in the placeholder material,
            // and it is left out if that has no program either.
            if (!prog) {
                mat = Material::Placeholder().get();
                prog = d.ProgramFor(mat->shader.get());
                if (!prog) continue;
            }
            if (mat != bound) {
                d.ApplyMaterial(*mat, *prog, viewProj);
                bound = mat;
            }
            GpuMesh* gm = d.MeshFor(*item.mesh);
            // Runs the search just until the owner is set. frameMeshes contains each mesh that has
            // a draw item, so the shared pointer is found there.
            if (gm->owner.expired())
                for (auto& sp : d.frameMeshes)
                    if (sp.get() == item.mesh) { gm->owner = sp; break; }
            if (item.submesh >= gm->submeshes.size() || gm->submeshes[item.submesh].second == 0) continue;
            glBindVertexArray(gm->vao);
            // MeshFor may have bound the mesh's own vertex buffer, and glVertexAttribPointer
            // captures the buffer bound at that moment. The vertex array must be bound first too,
            // as it stores the pointers.
            glBindBuffer(GL_ARRAY_BUFFER, d.instanceVbo);
            // GLES 3.0 has no draw call with a base instance, so the pointers are shifted to the
            // group's first matrix. Column 1 of a group starting at matrix 2 lies at 2 * 64 + 1 *
            // 16 = 144 bytes.
            for (GLuint c = 0; c < 4; ++c)
                glVertexAttribPointer(kModelAttrib + c, 4, GL_FLOAT, GL_FALSE, sizeof(glm::mat4),
                                      (void*)(g.first * sizeof(glm::mat4) + c * sizeof(glm::vec4)));
            auto [first, count] = gm->submeshes[item.submesh];
            glDrawElementsInstanced(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, (void*)(uintptr_t(first) * 4), GLsizei(g.count));
            _stats.drawCalls++;
            _stats.triangles += int(count / 3 * g.count);
            _stats.vertices += int(gm->vertexCount * g.count);
        }
        glBindVertexArray(0);

        // Particles: back to front per system, systems back to front.
        std::vector<std::pair<float, ParticleSystem*>> systems;
        // Systems follow the meshes of this camera and obey the same layer mask. They are ordered
        // by the depth of their transform, not of their particles, so two overlapping systems are
        // not interleaved.
        for (ParticleSystem* ps : particleSystems)
            if (cam->cullingMask & (1u << (uint32_t(ps->sceneObject().layer()) & 31u)))
                systems.push_back({glm::dot(ps->transform().position() - camPos, camFwd), ps});
        std::stable_sort(systems.begin(), systems.end(), [](auto& a, auto& b) { return a.first > b.first; });
        const glm::vec3 right = cam->transform().right(), up = cam->transform().up();
        std::vector<Vertex> verts;
        for (auto& [dist, ps] : systems) {
            std::shared_ptr<Material> mat = ps->renderMaterial();
            Program* prog = d.ProgramFor(mat->shader.get());
            if (!prog) continue;
            std::vector<std::pair<float, const Particle*>> order;
            // Depth is worked out once per particle rather than inside the comparison. The
            // pointers refer to the system's own vector, which must not change until the quads are
            // built.
            for (const Particle& p : ps->particles()) order.push_back({glm::dot(ps->WorldPosition(p) - camPos, camFwd), &p});
            std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
            verts.clear();
            for (auto& [pd, p] : order) {
                glm::vec3 c = ps->WorldPosition(*p);
                // Half the size to each side along the camera's right and up axes: a particle of
                // size 2 spans -1 to 1 around its centre and faces the camera squarely.
                glm::vec3 rx = right * (p->size * 0.5f), uy = up * (p->size * 0.5f);
                uint8_t col[4] = {ToByte(p->color.r), ToByte(p->color.g), ToByte(p->color.b), ToByte(p->color.a)};
                // Two triangles sharing the diagonal from lower left to upper right. The uvs below
                // list the corners in the same order.
                const glm::vec3 corners[6] = {c - rx - uy, c + rx - uy, c + rx + uy, c - rx - uy, c + rx + uy, c - rx + uy};
                const glm::vec2 uvs[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
                for (int k = 0; k < 6; ++k) {
                    Vertex v{corners[k], -camFwd, uvs[k], {col[0], col[1], col[2], col[3]}};
                    verts.push_back(v);
                }
            }
            d.ApplyMaterial(*mat, *prog, viewProj);
            bound = nullptr;
            glBindVertexArray(d.particleVao);
            glBindBuffer(GL_ARRAY_BUFFER, d.particleVbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(Vertex)), verts.data(), GL_STREAM_DRAW);
            // No instance array: the model matrix attribute reads as the identity.
            glVertexAttrib4f(kModelAttrib + 0, 1, 0, 0, 0);
            glVertexAttrib4f(kModelAttrib + 1, 0, 1, 0, 0);
            glVertexAttrib4f(kModelAttrib + 2, 0, 0, 1, 0);
            glVertexAttrib4f(kModelAttrib + 3, 0, 0, 0, 1);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size()));
            _stats.drawCalls++;
            _stats.triangles += int(verts.size() / 3);
            _stats.particles += int(order.size());
        }
        glBindVertexArray(0);
    };
    for (Camera* cam : cameras)
        if (!cam->drawOverUi) drawCamera(cam);

    // Screen-space UI overlay.
    auto uiState = [&] {
        glFrontFace(GL_CCW);
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    };
    uiState();
    // Batches without a texture sample white, which leaves their vertex colour unchanged.
    auto tex = [&d](const std::shared_ptr<const Image>& img) { return d.Texture(img ? img : WhiteTexture()); };
    std::vector<std::pair<int, IUiDrawSource*>> sources;
    for (IUiDrawSource* s : world.FindObjectsOfType<IUiDrawSource>()) {
        // A draw source need not be a component. Those that are must be active; others are taken
        // as they come.
        auto* c = dynamic_cast<Component*>(s);
        if (c && !c->isActiveAndEnabled()) continue;
        sources.push_back({s->uiSortOrder(), s});
    }
    // Lower sort orders are drawn first and lie beneath. Equal ones keep the order in which they
    // were found.
    std::stable_sort(sources.begin(), sources.end(), [](auto& a, auto& b) { return a.first < b.first; });
    UiDrawList list;
    for (auto& [order, s] : sources) {
        list.Clear();
        // Zero stands for the target's size in DrawUiListImpl. It is set for each source so that a
        // size chosen by the one before does not carry over.
        list.screenWidth = list.screenHeight = 0;
        s->BuildUiDrawList(list, width, height);
        DrawUiListImpl(d, list, width, height, _stats, tex);
    }
    for (const UiDrawList* l : extraUiLists)
        if (l) DrawUiListImpl(d, *l, width, height, _stats, tex);
    // Cameras that draw over the UI (a model shown inside a popup), then the UI state again
    // for the statistics overlay.
    bool overUi = false;
    for (Camera* cam : cameras)
        if (cam->drawOverUi) {
            glDisable(GL_BLEND);
            drawCamera(cam);
            overUi = true;
        }
    if (overUi) uiState();

    // Taken before the overlay is built, so its cost is left out. It measures CPU time spent
    // issuing commands and does not wait for the GPU.
    _stats.renderCpuMs = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (showStats) {
        FrameStats shown = _stats;
        char text[512];
        std::snprintf(text, sizeof(text),
                      "frame %.2f ms (%.0f fps)\nrender cpu %.2f ms\ndraw calls %d\ntriangles %d\nrenderers %d (culled %d)\n"
                      "particles %d\nui batches %d",
                      _smoothedFrameMs, _smoothedFrameMs > 0 ? 1000.0f / _smoothedFrameMs : 0.0f, shown.renderCpuMs,
                      shown.drawCalls, shown.triangles, shown.renderersDrawn, shown.renderersCulled, shown.particles,
                      shown.uiBatches);
        // Allocated once and reused. The font writes four 16-byte vertices per quad, so 64 KiB
        // holds 1024 quads; text beyond that is cut off.
        static std::vector<char> buffer(64 * 1024);
        unsigned char white[4] = {255, 255, 255, 255};
        int quads = stb_easy_font_print(0, 0, text, white, buffer.data(), int(buffer.size()));
        UiDrawList overlay;
        // Scaled with the screen (2x at 1080 lines) and placed below the HUD's top bar
        // (the fuel gauge ends at about 9 % of the height), at the left edge.
        const float scale = std::max(1.0f, float(height) / 540.0f);
        // At 1080 lines the scale is 2, so the text starts at x 12 and y 130 (129.6 rounded).
        const float ox = 6.0f * scale, oy = std::round(float(height) * 0.12f);
        float tw = float(stb_easy_font_width(text)) * scale, th = float(stb_easy_font_height(text)) * scale;
        overlay.AddQuad(ox - 8, oy - 8, ox + tw + 8, oy + th + 8, 0, 0, 1, 1, 0, 0, 0, 170);
        // Must match the 16-byte vertex that stb_easy_font writes: three floats and four colour
        // bytes.
        struct EasyVertex {
            float x, y, z;
            unsigned char c[4];
        };
        auto* ev = reinterpret_cast<const EasyVertex*>(buffer.data());
        for (int q = 0; q < quads; ++q) {
            // Corners run around the quad, so 0 and 2 are opposite ones and are enough for
            // AddQuad. The texture is white, which makes the uvs irrelevant.
            const EasyVertex* v = ev + q * 4;
            overlay.AddQuad(ox + v[0].x * scale, oy + v[0].y * scale, ox + v[2].x * scale, oy + v[2].y * scale, 0, 0, 1, 1, 255,
                            255, 255, 255);
        }
        // Takes the overlay's own draw calls so that they do not appear in the frame's statistics.
        FrameStats ignored;
        DrawUiListImpl(d, overlay, width, height, ignored, tex);
    }
    // Leaves depth writes on and blending off for whatever draws next.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // A sweep through the caches every 120 frames is enough, because a stale entry costs memory
    // but is not drawn.
    if (d.frame % 120 == 0) d.Collect();
}

// Renders one frame offscreen and returns it with the top row first. It goes through Render, so it
// replaces the statistics and counts as a frame. glReadPixels waits for the GPU to finish, which
// makes this a slow call.
Image Renderer::RenderToImage(World& world, int width, int height) {
    Impl& d = *_impl;
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Saved before EnsureFbo, which may bind the offscreen framebuffer itself.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    d.EnsureFbo(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    Render(world, width, height);
    Image img(width, height);
    std::vector<uint8_t> raw(img.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    const size_t row = size_t(width) * 4;
    // GL delivers the bottom row first, so the rows are turned over: with a height of 3, row 0 of
    // the image comes from row 2 of the raw data.
    for (int y = 0; y < height; ++y) std::memcpy(&img.rgba[size_t(y) * row], &raw[size_t(height - 1 - y) * row], row);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255; // a screenshot is opaque
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return img;
}

} // namespace Vantorel::Engine
