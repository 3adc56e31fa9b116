/*
 * Lays out a UI tree in canvas units and turns it into screen-pixel geometry. Layout() sets the
 * root rectangle, then Walk() goes down the scene tree, handing rectangle, matrix, opacity, flags
 * and clip from parent to child and recording an entry per graphic. BuildDrawList() runs that
 * layout, builds the meshes in scratch storage and reorders them so that pieces of equal texture
 * and clip lie together where overlaps allow. Enabled canvases stand in a shared registry, from
 * which ActiveCanvases() picks the roots, backmost first.
 */
#include "ui/canvas.hpp"

#include "scene/scene_object.hpp"
#include "ui/canvas_group.hpp"
#include "ui/graphic.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <typeinfo>
#include <cmath>

namespace Vantorel::Engine::UI {

namespace {
glm::ivec2 g_screen{1920, 1080};
std::vector<Canvas*>& Registry() {
    static std::vector<Canvas*> r;
    return r;
}
// Grows with every enable, so of two canvases with equal sortOrder the one enabled later is drawn
// on top.
std::uint64_t g_serial = 0;

// A disabled rectangle means no clipping, so the other one is returned as it is. Rectangles that
// do not meet give an enabled clip of zero size: x ranges 0..100 and 150..200 give x = 150 and
// width max(0, 100 - 150) = 0, which BuildDrawList() then skips.
UiClipRect Intersect(const UiClipRect& a, const UiClipRect& b) {
    if (!a.enabled) return b;
    if (!b.enabled) return a;
    UiClipRect r;
    r.enabled = true;
    r.x = std::max(a.x, b.x);
    r.y = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width);
    const float y1 = std::min(a.y + a.height, b.y + b.height);
    r.width = std::max(0.0f, x1 - r.x);
    r.height = std::max(0.0f, y1 - r.y);
    return r;
}
} // namespace

// A size of 0 becomes 1, which keeps the logarithms in scaleFactor() finite.
void Canvas::SetScreenSize(glm::ivec2 pixels) { g_screen = glm::max(pixels, glm::ivec2(1)); }
glm::ivec2 Canvas::ScreenSize() { return g_screen; }

// The override counts only when both sides are positive; (800, 0) falls back to the shared size.
glm::vec2 Canvas::screenSize() const {
    return (screenOverride.x > 0 && screenOverride.y > 0) ? glm::vec2(screenOverride) : glm::vec2(g_screen);
}

float Canvas::scaleFactor() const {
    if (scaleMode == CanvasScaleMode::ConstantPixelSize) return constantScaleFactor > 0 ? constantScaleFactor : 1.0f;
    const glm::vec2 s = screenSize();
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
    const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    const float logW = std::log2(s.x / referenceResolution.x);
    const float logH = std::log2(s.y / referenceResolution.y);
    // Blending logarithms treats doubling and halving alike. A 3840x1080 screen against 1920x1080
    // has logW = 1 and logH = 0; a match of 0.5 gives 2^0.5, about 1.41, where a plain average
    // would give 1.5.
    return std::exp2(logW + (logH - logW) * m);
}

glm::vec2 Canvas::CanvasToScreen(glm::vec2 c) const {
    const float s = scaleFactor();
    // The y axis turns over here: at scale 2 on a screen 1080 high, canvas point (10, 20) becomes
    // (20, 1040).
    return {c.x * s, screenSize().y - c.y * s};
}

glm::vec2 Canvas::ScreenToCanvas(glm::vec2 p) const {
    const float s = scaleFactor();
    return {p.x / s, (screenSize().y - p.y) / s};
}

RectTransform& Canvas::rectTransform() {
    if (auto* rt = GetComponent<RectTransform>()) return *rt;
    return sceneObject().AddComponent<RectTransform>();
}

void Canvas::OnEnable() {
    _enableSerial = ++g_serial;
    auto& r = Registry();
    // A repeated enable renews the serial but must not add a second entry, or ActiveCanvases()
    // would list the canvas twice.
    if (std::find(r.begin(), r.end(), this) == r.end()) r.push_back(this);
}

void Canvas::OnDisable() { std::erase(Registry(), this); }
Canvas::~Canvas() { std::erase(Registry(), this); } // however the object ends, no stale entry

// Only an enabled canvas above counts; when the outer one is switched off, the inner one becomes a
// root of its own.
bool Canvas::isNested() const {
    // A canvas inside another canvas is part of that one's tree.
    for (SceneObject* p = sceneObject().parent(); p; p = p->parent())
        if (auto* outer = p->GetComponent<Canvas>(); outer && outer->enabled()) return true;
    return false;
}

void Canvas::BuildUiDrawList(UiDrawList& out, int screenWidth, int screenHeight) {
    // Sizes of zero or less leave the shared size as it was. This runs before the nesting test, so
    // a nested canvas passes the size on too.
    if (screenWidth > 0 && screenHeight > 0) SetScreenSize({screenWidth, screenHeight});
    if (isNested()) return;
    BuildDrawList(out);
}

std::vector<Canvas*> Canvas::ActiveCanvases() {
    std::vector<Canvas*> out;
    ActiveCanvases(out);
    return out;
}

void Canvas::ActiveCanvases(std::vector<Canvas*>& out) {
    out.clear();
    // Nested canvases stay out because the walk of the outer canvas already reaches their
    // graphics.
    for (Canvas* c : Registry())
        if (c->isActiveAndEnabled() && !c->isNested()) out.push_back(c);
    // Insertion sort: a handful of canvases, and no temporary buffer every frame.
    auto before = [](const Canvas* a, const Canvas* b) {
        return a->sortOrder != b->sortOrder ? a->sortOrder < b->sortOrder : a->_enableSerial < b->_enableSerial;
    };
    for (std::size_t i = 1; i < out.size(); ++i)
        for (std::size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
}

bool Canvas::GroupsAllowInteraction(const SceneObject& obj) {
    for (const SceneObject* o = &obj; o; o = o->parent()) {
        if (auto* g = o->GetComponent<CanvasGroup>(); g && g->enabled()) {
            // Tested before ignoreParentGroups: a group that ignores its parents can still refuse
            // for itself.
            if (!g->interactable) return false;
            if (g->ignoreParentGroups) return true;
        }
        // Comes after the group test, so a group on the canvas object itself still has its say.
        if (o->GetComponent<Canvas>()) break;
    }
    return true;
}

// Entries hold raw pointers into the tree and are good only until the tree changes, so
// BuildDrawList() and RaycastAll() both lay out again before reading them.
void Canvas::Layout() {
    _entries.clear();
    // With reference 1920x1080 and match 1, a 1440x720 screen has scale 2/3 and a canvas of
    // 2160x1080 units: the height stays at the reference and the width follows the screen.
    const glm::vec2 size = screenSize() / scaleFactor();
    // May add the component, so it comes before the walk over the object's components. The root
    // has no parent rectangle to be placed in; its values are written directly and replace
    // whatever was set on it.
    RectTransform& rt = rectTransform();
    rt.anchorMin = rt.anchorMax = {0, 0};
    rt.pivot = {0, 0};
    rt.sizeDelta = size;
    rt.anchoredPosition = {0, 0};
    rt._rect = Rect{0, 0, size.x, size.y};
    rt._localToCanvas = glm::mat4(1.0f);
    rt._canvas = this;
    Walk(sceneObject(), rt._rect, glm::mat4(1.0f), &rt, 1.0f, true, true, UiClipRect{}, true);
}

void Canvas::Walk(SceneObject& obj, const Rect& parentRect, const glm::mat4& parentToCanvas, const RectTransform* parentRt,
                  float alpha, bool interactable, bool blocks, const UiClipRect& parentClip, bool isRoot) {
    // Ends the whole branch, so the children of an inactive object need no test of their parents.
    if (!obj.activeSelf()) return;
    // One pass over the components (the layout runs every frame).
    RectTransform* ownRt = nullptr;
    CanvasGroup* group = nullptr;
    RectMask* mask = nullptr;
    Graphic* graphic = nullptr;
    for (std::size_t i = 0; i < obj.componentCount(); ++i) {
        Component& c = obj.component(i);
        if (c.destroyed()) continue;
        // Comparing exact types first spares most components a dynamic_cast. As a consequence, a
        // class derived from CanvasGroup or RectMask is not recognised here. The first component
        // of each kind wins.
        const std::type_info& t = typeid(c);
        if (t == typeid(RectTransform)) { if (!ownRt) ownRt = static_cast<RectTransform*>(&c); }
        else if (t == typeid(CanvasGroup)) { if (!group) group = static_cast<CanvasGroup*>(&c); }
        else if (t == typeid(RectMask)) { if (!mask) mask = static_cast<RectMask*>(&c); }
        else if (!graphic) {
            if (auto* g = dynamic_cast<Graphic*>(&c)) graphic = g;
            else if (!ownRt) ownRt = dynamic_cast<RectTransform*>(&c);
        }
    }
    Rect rect = parentRect;
    glm::mat4 toCanvas = parentToCanvas;
    const RectTransform* rt = parentRt;
    // The root's rectangle and matrix were set by Layout() and came in as the parent values.
    if (!isRoot) {
        if (auto* own = ownRt) {
            // Fills _rect and _localToCanvas, which the next lines read; the parent must therefore
            // be placed before its children.
            own->Layout(*this, parentRect, parentToCanvas);
            rect = own->_rect;
            toCanvas = own->_localToCanvas;
            rt = own;
        } else {
            // A plain object inside the UI: its Transform moves what is below it.
            const Transform& t = obj.transform();
            // Points are scaled, then rotated, then moved. The rectangle and rt stay those of the
            // nearest RectTransform above, and children are laid out against them.
            toCanvas = glm::translate(parentToCanvas, t.localPosition()) * glm::mat4_cast(t.localRotation());
            toCanvas = glm::scale(toCanvas, t.localScale());
        }
    }
    // Applied before the graphic is recorded, so a group also affects its own element. Under an
    // opacity of 0.5, a group with alpha 0.8 gives 0.4, or 0.8 if it ignores its parents.
    if (auto* g = group; g && g->enabled()) {
        if (g->ignoreParentGroups) {
            alpha = g->alpha;
            interactable = g->interactable;
            blocks = g->blocksRaycasts;
        } else {
            alpha *= g->alpha;
            interactable = interactable && g->interactable;
            blocks = blocks && g->blocksRaycasts;
        }
    }
    UiClipRect clip = parentClip;
    // Also done before the graphic is recorded, so the mask clips its own element as well. All
    // four corners are needed because rotation and the turned y axis change which is lowest: a
    // 100x100 mask turned by 45 degrees clips to a box about 141 wide. Nested masks can only
    // narrow the clip.
    if (auto* m = mask; m && m->enabled() && rt) {
        const glm::vec2 lo = rect.min(), hi = rect.max();
        const glm::vec2 corners[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
        glm::vec2 smin(1e30f), smax(-1e30f);
        for (const auto& c : corners) {
            const glm::vec2 s = CanvasToScreen(glm::vec2(toCanvas * glm::vec4(c, 0.0f, 1.0f)));
            smin = glm::min(smin, s);
            smax = glm::max(smax, s);
        }
        clip = Intersect(parentClip, UiClipRect{smin.x, smin.y, smax.x - smin.x, smax.y - smin.y, true});
    }
    if (auto* g = graphic; g && g->enabled()) {
        Entry e;
        e.graphic = g;
        e.rect = rt;
        e.alpha = alpha;
        e.interactable = interactable;
        e.blocksRaycasts = blocks;
        e.clip = clip;
        e.toCanvas = toCanvas;
        _entries.push_back(e);
    }
    // Children follow their parent's own graphic and siblings keep their order, so later entries
    // cover earlier ones.
    for (std::size_t i = 0; i < obj.childCount(); ++i)
        Walk(obj.child(i), rect, toCanvas, rt, alpha, interactable, blocks, clip, false);
}

namespace {
// One graphic's geometry, built into a scratch list before it is placed in the output.
struct Piece {
    // Positions in the scratch list rather than pointers, so they stay good when its vectors grow.
    std::uint32_t firstVertex, vertexCount, firstIndex, indexCount;
    TexturePtr texture;
    UiClipRect clip;
    float x0, y0, x1, y1; // screen box
    int depth = 0;
    int key = 0; // which texture and clip
};
} // namespace

void Canvas::BuildDrawList(UiDrawList& out) {
    Layout();
    const glm::vec2 screen = screenSize();
    // Several canvases may append to one list; the first to find no size sets it.
    if (out.screenWidth == 0) {
        out.screenWidth = static_cast<int>(screen.x);
        out.screenHeight = static_cast<int>(screen.y);
    }
    const float scale = scaleFactor();

    // These buffers keep their capacity between calls, and every canvas on the thread shares them.
    // A graphic's Populate() must therefore not start another BuildDrawList(), which would clear
    // them midway.
    thread_local UiDrawList scratch;
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<std::pair<const Texture*, UiClipRect>> keys;
    thread_local std::vector<std::uint32_t> order, remapped;
    scratch.Clear();
    pieces.clear();
    keys.clear();
    for (const Entry& e : _entries) {
        // Affects drawing only: RaycastAll() does not look at alpha, so an invisible graphic can
        // still be hit.
        if (e.alpha <= 0.0f) continue;
        if (e.clip.enabled && (e.clip.width <= 0 || e.clip.height <= 0)) continue;
        const Rect& r = e.rect ? e.rect->rect() : Rect{};
        if (e.clip.enabled) {
            // Skip what lies wholly outside its clip (scrolled-away content), with a margin
            // for text that runs past its rectangle.
            const glm::vec2 pad = r.size() * 0.5f;
            const glm::vec2 lo = r.min() - pad, hi = r.max() + pad;
            const glm::vec2 corners[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
            glm::vec2 smin(1e30f), smax(-1e30f);
            for (const auto& c : corners) {
                const glm::vec2 sp = CanvasToScreen(glm::vec2(e.toCanvas * glm::vec4(c, 0.0f, 1.0f)));
                smin = glm::min(smin, sp);
                smax = glm::max(smax, sp);
            }
            if (smax.x < e.clip.x || smin.x > e.clip.x + e.clip.width || smax.y < e.clip.y || smin.y > e.clip.y + e.clip.height) continue;
        }
        Piece p{};
        p.firstVertex = static_cast<std::uint32_t>(scratch.vertices.size());
        p.firstIndex = static_cast<std::uint32_t>(scratch.indices.size());
        MeshBuilder mb(scratch, e.toCanvas, scale, screen.y, e.alpha, e.clip);
        e.graphic->Populate(mb, r);
        p.vertexCount = static_cast<std::uint32_t>(scratch.vertices.size()) - p.firstVertex;
        p.indexCount = static_cast<std::uint32_t>(scratch.indices.size()) - p.firstIndex;
        // Vertices left behind by a skipped piece do no harm, since only the ranges of kept pieces
        // are copied out.
        if (p.indexCount == 0) continue;
        p.texture = mb.lastTexture();
        p.clip = e.clip;
        // Measured from the real vertices, as a mesh may reach past its rectangle and the overlap
        // test needs its true extent.
        p.x0 = p.y0 = 1e30f;
        p.x1 = p.y1 = -1e30f;
        for (std::uint32_t v = p.firstVertex; v < p.firstVertex + p.vertexCount; ++v) {
            const UiVertex& vx = scratch.vertices[v];
            p.x0 = std::min(p.x0, vx.x);
            p.y0 = std::min(p.y0, vx.y);
            p.x1 = std::max(p.x1, vx.x);
            p.y1 = std::max(p.y1, vx.y);
        }
        // Cutting the box to the clip avoids overlaps that would never be seen, which leaves more
        // pieces free to share a depth.
        if (p.clip.enabled) {
            p.x0 = std::max(p.x0, p.clip.x);
            p.y0 = std::max(p.y0, p.clip.y);
            p.x1 = std::min(p.x1, p.clip.x + p.clip.width);
            p.y1 = std::min(p.y1, p.clip.y + p.clip.height);
            if (p.x1 <= p.x0 || p.y1 <= p.y0) continue; // clipped away entirely
        }
        p.key = -1;
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (keys[k].first == p.texture.get() && keys[k].second == p.clip) p.key = static_cast<int>(k);
        if (p.key < 0) {
            p.key = static_cast<int>(keys.size());
            keys.emplace_back(p.texture.get(), p.clip);
        }
        // Batching without changing what is seen: a piece must come after everything it
        // overlaps that was drawn before it; one that shares its texture and clip may share
        // that one's depth, anything else goes one deeper.
        for (const Piece& q : pieces) {
            // Boxes that merely touch do not overlap. Take two separate buttons, each a background
            // with a label of another texture: the backgrounds get depth 0 and the labels depth 1,
            // so the order becomes background, background, label, label. Each piece is compared
            // with all earlier ones, so the cost grows with the square of their number.
            if (q.x1 <= p.x0 || p.x1 <= q.x0 || q.y1 <= p.y0 || p.y1 <= q.y0) continue;
            p.depth = std::max(p.depth, q.depth + (q.key == p.key ? 0 : 1));
        }
        pieces.push_back(std::move(p));
    }
    order.resize(pieces.size());
    // Sorting indices leaves the pieces themselves, with their texture pointers, in place.
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // insertion sort keeps equal pieces in drawing order and allocates nothing
    auto before = [](const Piece& a, const Piece& b) { return a.depth != b.depth ? a.depth < b.depth : a.key < b.key; };
    for (std::size_t i = 1; i < order.size(); ++i)
        for (std::size_t j = i; j > 0 && before(pieces[order[j]], pieces[order[j - 1]]); --j) std::swap(order[j], order[j - 1]);
    for (std::uint32_t i : order) {
        const Piece& p = pieces[i];
        const std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.insert(out.vertices.end(), scratch.vertices.begin() + p.firstVertex,
                            scratch.vertices.begin() + p.firstVertex + p.vertexCount);
        remapped.resize(p.indexCount);
        // Scratch indices count from the start of the scratch list. With firstVertex 40 and base
        // 100, index 42 becomes 102.
        for (std::uint32_t k = 0; k < p.indexCount; ++k) remapped[k] = scratch.indices[p.firstIndex + k] - p.firstVertex + base;
        out.AddIndices(remapped.data(), p.indexCount, p.texture, p.clip);
    }
}

void Canvas::Describe(Fields<Canvas>& f) {
    // The described names are separate strings, so renaming a member does not change them.
    f.Field("scaleMode", &Canvas::scaleMode);
    f.Field("referenceResolution", &Canvas::referenceResolution);
    f.Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight);
    f.Field("constantScaleFactor", &Canvas::constantScaleFactor);
    f.Field("sortOrder", &Canvas::sortOrder);
}

} // namespace Vantorel::Engine::UI
