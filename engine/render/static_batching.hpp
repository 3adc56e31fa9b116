#pragma once
// Static batching: a track chunk is many pieces, each with its own mesh (an extruded
// profile), that never move relative to the chunk. Combining them once, after the chunk
// is built, leaves one mesh renderer per material instead of one per piece.
namespace Vantorel::Engine {

class SceneObject;

// Merges the active, enabled mesh renderers at or below `root` that share a material
// (slot by slot) into one combined renderer per material, on new children of `root`;
// the originals are disabled (their objects and other components stay). Placeholder
// meshes and transparent materials are left alone (transparent ones must sort).
// Returns how many combined renderers were made.
int CombineStaticMeshes(SceneObject& root);

} // namespace Vantorel::Engine
