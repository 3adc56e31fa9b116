/*
 * Draws the toggle button and, while the panel object is active, the developer panel with ImGui,
 * anew each frame. DrawDevTool brings the fields up to date and passes the sections one at a time
 * to DrawSection, which draws the inputs and the save button. Finished edits go to
 * DevTool::Submit, unfinished ones back into the field's text. As Submit and saving may rebuild
 * the sections, references into them must not be kept across those calls.
 */
#include "dev_tools/dev_tool_view.hpp"

#include "dev_tools/dev_tool.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantorel::DevelopmentTool {

namespace {

void DrawSection(DevTool& tool, const DevSection& section) {
    // Returns before PushID, so a collapsed section has no ID to pop.
    if (!ImGui::CollapsingHeader(section.name.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) return;
    // The table, input and button names repeat from section to section; the section's name on the
    // ID stack keeps them apart.
    ImGui::PushID(section.name.c_str());
    // The setter runs after the drawing: it may rebuild the sections under `section`.
    std::optional<std::pair<std::string, std::string>> submitted;
    if (ImGui::BeginTable("fields", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 170.0f);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (size_t i = 0; i < section.fields.size(); ++i) {
            // Looked up again because `section` is const and the draft text below has to be
            // written into the field.
            DevField* field = tool.FindField(section.name, section.fields[i].label);
            if (!field) break;
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(field->label.c_str());
            ImGui::TableSetColumnIndex(1);
            // The inputs share the name "##value", so the row number tells them apart within the
            // section.
            ImGui::PushID(int(i));
            // The pop below tests the same flag, so `refused` must not change in between or the
            // style stack gets out of balance.
            if (field->refused) ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(150, 30, 30, 255));
            ImGui::SetNextItemWidth(-FLT_MIN);
            std::string text = field->text;
            ImGui::InputText("##value", &text);
            // Refers to the last item drawn, so it has to be asked before another item follows. It
            // is true once, when an input whose text was changed loses focus.
            const bool done = ImGui::IsItemDeactivatedAfterEdit();
            if (field->refused) {
                ImGui::PopStyleColor();
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Not accepted: nothing was written");
            }
            ImGui::PopID();
            if (done) {
                submitted = std::make_pair(field->label, text);
            } else if (ImGui::IsItemActive()) {
                // The draft is stored so that the next frame's copy starts from it; the setter is
                // not called yet.
                field->text = text;
            }
        }
        ImGui::EndTable();
    }
    if (section.savable()) {
        if (ImGui::Button("Save as config")) {
            std::string error;
            auto files = tool.SaveSectionAsConfig(section.name, DevTool::DefaultConfigFolder(), &error);
            // A successful save returns at least one path, so an empty list means failure and
            // `error` holds the reason.
            if (files.empty()) tool.status = section.name + ": " + error;
            else {
                tool.status = section.name + " saved to";
                for (const auto& f : files) tool.status += " " + f.string();
            }
        }
    }
    // Copied while `section` is still needed, because Submit may rebuild the list that holds it.
    const std::string name = section.name;
    ImGui::PopID();
    if (submitted) tool.Submit(name, submitted->first, submitted->second);
}

} // namespace

void DrawDevTool(void* imguiContext, DevToolButton& button) {
    // The ImGui calls below act on the current context, so this has to come first.
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(imguiContext));
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The toggle: a small button in the bottom left corner, under the brake pedal and the
    // garage's upgrade button, clear of the counters at the top and the hints at the bottom.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 6, vp->WorkPos.y + vp->WorkSize.y - 4), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    const ImGuiWindowFlags bare = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                  ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    // End is called whatever Begin returns, as ImGui requires; the same holds for the panel window
    // below.
    if (ImGui::Begin("##devtoolbutton", nullptr, bare)) {
        if (ImGui::SmallButton("DEV (F1)")) button.Click();
    }
    ImGui::End();

    // Read after the toggle was drawn, so a click takes effect in the same frame.
    DevTool* tool = button.devTool();
    if (!tool || !tool->sceneObject().activeInHierarchy()) return;
    tool->RebuildIfNeeded();
    // The pivot (1, 0) places the window's top right corner: in a work area 1920 wide starting at
    // 0, the right edge is at 1908. Set on first use only, so the panel can be moved afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x - 12, vp->WorkPos.y + 40), ImGuiCond_FirstUseEver, ImVec2(1, 0));
    ImGui::SetNextWindowSize(ImVec2(420, vp->WorkSize.y * 0.8f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.88f);
    bool open = true;
    if (ImGui::Begin("Developer panel", &open, ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::Button("Refresh")) tool->RefreshTexts();
        ImGui::SameLine();
        ImGui::TextDisabled("Enter or leaving a field writes it");
        if (auto speed = tool->VehicleSpeed()) ImGui::Text("Vehicle speed %.1f m/s (top %.1f)", speed->first, speed->second);
        // Sections are copied by name first: a setter may rebuild the list under us.
        std::vector<std::string> names;
        for (const auto& s : tool->sections()) names.push_back(s.name);
        // Each name is looked up afresh, and one that has vanished is skipped. The break after
        // drawing matters: the inner loop's iterators may no longer be valid by then.
        for (const auto& name : names)
            for (const auto& s : tool->sections())
                if (s.name == name) {
                    DrawSection(*tool, s);
                    break;
                }
        // Passed through "%s" so that a percent sign in a path or error is not read as a format.
        if (!tool->status.empty()) ImGui::TextWrapped("%s", tool->status.c_str());
    }
    ImGui::End();
    // ImGui clears `open` when the window's close box is clicked. The panel is active at this
    // point, so the toggle hides it.
    if (!open) button.Click();
}

} // namespace Vantorel::DevelopmentTool
