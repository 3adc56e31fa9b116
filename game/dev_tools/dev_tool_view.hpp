#pragma once
// Draws the developer panel with Dear ImGui (developer builds, VANTOREL_DEV_PANEL): the
// toggle button over the game, and while the panel is open one collapsible header per
// section with a labelled text input per field and, where the section's values come from
// configuration files, "Save as config". An input's setter runs when its editing ends
// (Enter, or focus leaving it); refused text is shown in red.
namespace Vantorel::DevelopmentTool {

class DevToolButton;

// `imguiContext`: the window host's ImGui context, current for the frame.
void DrawDevTool(void* imguiContext, DevToolButton& button);

} // namespace Vantorel::DevelopmentTool
