/*
 * Collects log messages and shows them in a console window laid out with Dear ImGui. HandleLog
 * puts each message at the front of `logs`, OnGui builds the window from Rows() and closes the
 * ImGui frame, and the renderer's GUI layer then calls DrawGui, which turns that frame into engine
 * triangles. gui_ ties the steps together: mouse position, remembered control rectangles and drawn
 * vertices all go through the same scale and offset, so a change to one mapping has to be made in
 * the others. The ImGui context and its font texture are shared by the whole process.
 */
#include "diag/screen_log.h"

#include <imgui.h>

#include <algorithm>

#include "engine/assets/texture.h"
#include "engine/render/renderer.h"
#include "engine/text/font.h"
#include "engine/scene/class_registry.h"
#include "engine/scene/engine.h"
#include "engine/scene/screen.h"

std::map<engine::LogType, engine::Color> ScreenLog::logTypeColors = {
    {engine::LogType::Assert, {1, 1, 1, 1}},           {engine::LogType::Error, {1, 0, 0, 1}},
    {engine::LogType::Exception, {1, 0, 0, 1}},        {engine::LogType::Log, {1, 1, 1, 1}},
    {engine::LogType::Warning, {1, 0.92f, 0.016f, 1}},
};

namespace {

const engine::ClassRegistration kScreenLogClass = engine::Describe<ScreenLog>("ScreenLog")
                                                      .Base("Engine.Behaviour")
                                                      .Field("FontSize", &ScreenLog::FontSize)
                                                      .Field("MaxLog", &ScreenLog::MaxLog)
                                                      .Field("EnableKeyToggle", &ScreenLog::EnableKeyToggle)
                                                      .Field("show", &ScreenLog::show)
                                                      .Field("collapse", &ScreenLog::collapse)
                                                      .Field("oneLineLog", &ScreenLog::oneLineLog)
                                                      .Field("ShowOnGUIButton", &ScreenLog::ShowOnGUIButton);

constexpr int kWindowId = 123456;

// The font picture of the GUI as an engine texture, for the renderer. Its rows are the GUI's
// (top first) and the renderer uploads rows as they are, so the GUI's coordinates apply as given.
std::shared_ptr<engine::Texture2D>& FontTexture() {
  // Keeps the texture alive for the whole process. ImGui stores only a raw pointer to it as the
  // texture id, and DrawGui casts that pointer back on each draw command.
  static std::shared_ptr<engine::Texture2D> t;
  return t;
}

// The GUI context of the process, made on first use: the default font with the CJK font merged
// in for Chinese lines (when the system has it).
ImGuiContext* Gui() {
  static ImGuiContext* ctx = [] {
    IMGUI_CHECKVERSION();
    ImGuiContext* c = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini beside the game
    io.LogFilename = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->AddFontDefault();
    // Opened only to test that the file is there, since ImGui's own loader can assert on a missing
    // font file.
    if (std::FILE* f = std::fopen(engine::text::kFallbackFontPath, "rb")) {
      std::fclose(f);
      ImFontConfig merge;
      // Merging adds the glyphs to the font added just before, so AddFontDefault has to come
      // first.
      merge.MergeMode = true;
      merge.PixelSnapH = true;
      io.Fonts->AddFontFromFileTTF(engine::text::kFallbackFontPath, 13.0f, &merge,
                                   io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    }
    // Builds the atlas from the fonts added so far, so no font can be added below this line and
    // still appear in the texture. The pixels belong to the atlas and are copied into the image,
    // four bytes each: 512 x 64 would be 131072 bytes.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    if (pixels && w > 0 && h > 0) {
      auto tex = std::make_shared<engine::Texture2D>(w, h);
      tex->SetName("console font");
      tex->SetImage(engine::Image{w, h, engine::Bytes(pixels, pixels + static_cast<size_t>(w) * h * 4)});
      tex->Apply();
      FontTexture() = tex;
      io.Fonts->SetTexID(static_cast<ImTextureID>(tex.get()));
    }
    return c;
  }();
  // Done on every call, not just the first, because ImGui's functions act on whichever context is
  // current.
  ImGui::SetCurrentContext(ctx);
  return ctx;
}

// Draws the GUI's last frame: its vertices scaled and moved by `gui` (scale x, scale y,
// offset x, offset y) as the console set them, clipped per command.
void DrawGui(engine::render::GuiCanvas& canvas, engine::Vector4 gui) {
  Gui();
  const ImDrawData* data = ImGui::GetDrawData();
  // There is no draw data until the first OnGui has reached Render.
  if (!data || !data->Valid) return;
  // Kept from frame to frame (main thread only): the console redraws every frame.
  static std::vector<engine::render::DrawVertex> vertices;
  static std::vector<uint32_t> indices;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    vertices.clear();
    vertices.reserve(static_cast<size_t>(list->VtxBuffer.Size));
    for (const ImDrawVert& v : list->VtxBuffer) {
      const ImVec4 c = ImGui::ColorConvertU32ToFloat4(v.col);
      // With a scale of 2 and an offset of 1 on both axes, a vertex at (10, 20) lands at (21, 41).
      vertices.push_back({v.pos.x * gui.x + gui.z, v.pos.y * gui.y + gui.w, {c.x, c.y, c.z, c.w}, v.uv.x, v.uv.y});
    }
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // A command with a user callback carries no triangles to draw.
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      // ClipRect holds two corners rather than a corner and a size, so z and w take the offset as
      // well as the scale.
      const engine::Rect clip = engine::Rect::MinMax(cmd.ClipRect.x * gui.x + gui.z, cmd.ClipRect.y * gui.y + gui.w,
                                                     cmd.ClipRect.z * gui.x + gui.z, cmd.ClipRect.w * gui.y + gui.w);
      indices.resize(cmd.ElemCount);
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // ImGui's indices count from the command's own VtxOffset, while the canvas gets the
        // vertices of the whole list: index 5 with offset 1000 becomes 1005. They are widened to
        // 32 bits because the sum can pass the range of ImGui's default 16-bit index.
        indices[i] = static_cast<uint32_t>(list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]) + cmd.VtxOffset;
      }
      canvas.DrawTriangles(vertices, indices, static_cast<const engine::Texture2D*>(cmd.GetTexID()), clip);
    }
  }
}

ImVec4 ToIm(engine::Color c) { return {c.r, c.g, c.b, c.a}; }

// Only the text before the first line break.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

}  // namespace

ScreenLog::ScreenLog() : screenWidth(engine::Screen::Width()), screenHeight(engine::Screen::Height()) {}

// The parameters hide the members of the same name, which stay unchanged. A 1920 x 1080 screen
// with 960 x 540 passed in gives a scale of 2 on both axes; the floor of 1 prevents a division by
// zero. The result lasts until the next OnGui, which computes gui_ again from the members.
void ScreenLog::AutoResize(int32_t width, int32_t height) {
  gui_ = {static_cast<float>(engine::Screen::Width()) / static_cast<float>(std::max(1, width)),
          static_cast<float>(engine::Screen::Height()) / static_cast<float>(std::max(1, height)), 0, 0};
}

void ScreenLog::HandleLog(const std::string& message, const std::string& stackTrace, engine::LogType type) {
  logs.insert(logs.begin(), Log{message, stackTrace, type});
  // A lowered MaxLog takes effect at the next message.
  const size_t keep = static_cast<size_t>(std::max(0, MaxLog));
  // Cuts from the back, where the oldest messages are. A negative MaxLog counts as 0, which keeps
  // nothing; cast directly to size_t it would become a huge limit.
  if (logs.size() > keep) logs.resize(keep);
}

std::vector<ScreenLog::Row> ScreenLog::Rows() const {
  std::vector<Row> rows;
  for (size_t i = 0; i < logs.size(); ++i) {
    // Only neighbours are compared, so A A B A shows as A B A. The full messages are compared even
    // in one-line mode: two that differ only after the first line both stay and look alike. The
    // row that remains is the newest of its run and gives the run its colour.
    if (collapse && i > 0 && logs[i].message == logs[i - 1].message) continue;
    // Looked up with find because operator[] would add an entry to the shared map for an unknown
    // type; such a type is shown in white.
    const auto c = logTypeColors.find(logs[i].type);
    rows.push_back({oneLineLog ? FirstLine(logs[i].message) : logs[i].message,
                    c == logTypeColors.end() ? engine::Color(1, 1, 1, 1) : c->second});
  }
  return rows;
}

engine::Rect ScreenLog::WidgetRect(const std::string& label) const {
  const auto it = widgets_.find(label);
  return it == widgets_.end() ? engine::Rect() : it->second;
}

void ScreenLog::OnStart() {
  // In reference coordinates, inset by the margin on every side: a width of 1280 gives x = 20 and
  // a width of 1240.
  windowRect = {static_cast<float>(margin), static_cast<float>(margin), static_cast<float>(screenWidth - margin * 2),
                static_cast<float>(screenHeight - margin * 2)};
  // The defaults follow the order of ButtonPosition, whose value OnGui uses as the index. A list
  // that already holds four rectangles is kept.
  if (ButtonRect.size() != 4) {
    ButtonRect = {{10, 10, 100, 20}, {250, 10, 100, 20}, {10, 610, 100, 20}, {250, 610, 100, 20}};
  }
}

void ScreenLog::OnEnable() {
  // Drawn by the renderer after the GUI pass, from this console's last GUI frame.
  if (!drawLayer_) drawLayer_ = engine::render::Renderer::AddGuiLayer([this](auto& canvas) { DrawGui(canvas, gui_); });
  // A non-zero id means already subscribed, so enabling twice does not record each message twice.
  // Both callbacks capture `this`, so OnDisable has to remove them before the component goes away.
  if (subscription_) return;
  subscription_ = engine::Log::Subscribe([this](const std::string& message, const std::string& stackTrace,
                                                engine::LogType type) { HandleLog(message, stackTrace, type); });
}

void ScreenLog::OnDisable() {
  engine::Log::Unsubscribe(subscription_);
  // Zeroed ids let the next OnEnable register again. The collected messages stay, but those logged
  // while disabled are missed.
  subscription_ = 0;
  if (drawLayer_) engine::render::Renderer::RemoveGuiLayer(drawLayer_);
  drawLayer_ = 0;
}

void ScreenLog::OnUpdate() {
  if (EnableKeyToggle && engine::Input::GetKeyDown(toggleKey)) show = !show;
}

// A rectangle drawn from (x0, y0) to (x1, y1) in GUI coordinates (y down), kept in screen pixels
// (y up); with no corners given, the item just drawn.
void ScreenLog::Remember(const std::string& label) {
  // ImGui reports the rectangle of the last item only, so this must run right after the control,
  // before another is submitted.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  Remember(label, a.x, a.y, b.x, b.y);
}

void ScreenLog::Remember(const std::string& label, float x0, float y0, float x1, float y1) {
  const float h = static_cast<float>(engine::Screen::Height());
  // Flipping y swaps the edges, so the lower edge y1 gives the minimum. On a screen 1080 high with
  // scale 2 and offset 1, y from 10 to 30 becomes 1019 to 1059.
  widgets_[label] = engine::Rect::MinMax(x0 * gui_.x + gui_.z, h - (y1 * gui_.y + gui_.w), x1 * gui_.x + gui_.z,
                                         h - (y0 * gui_.y + gui_.w));
}

std::shared_ptr<engine::Texture2D> ScreenLog::SolidTexture(engine::Color c) {
  const engine::Color32 c32 = engine::Color32::FromColor(c);
  // Packed after rounding to bytes, so colours that round alike share one texture; opaque red is
  // 0xFF0000FF. The channels are widened first because a byte shifted left by 24 as a signed int
  // could reach the sign bit.
  const uint32_t key = (uint32_t{c32.r} << 24) | (uint32_t{c32.g} << 16) | (uint32_t{c32.b} << 8) | c32.a;
  auto& tex = texs[key];
  if (!tex) {
    tex = std::make_shared<engine::Texture2D>(1, 1);
    tex->SetPixel(0, 0, c32);
    tex->Apply();
  }
  return tex;
}

void ScreenLog::OnGui() {
  Gui();
  ImGuiIO& io = ImGui::GetIO();
  const auto refW = static_cast<float>(std::max(1, screenWidth)), refH = static_cast<float>(std::max(1, screenHeight));
  // Reference coordinates scaled to the screen, moved one unit right and down.
  gui_ = {static_cast<float>(engine::Screen::Width()) / refW, static_cast<float>(engine::Screen::Height()) / refH, 1,
          1};
  io.DisplaySize = {refW, refH};
  io.DisplayFramebufferScale = {gui_.x, gui_.y};
  const engine::Engine* eng = engine::Engine::TryCurrent();
  // ImGui does not accept a time step of zero, hence the floor; without a running engine a 60 Hz
  // frame is assumed.
  io.DeltaTime = std::max(1e-4f, eng ? static_cast<float>(eng->UnscaledDeltaTime()) : 1.0f / 60);
  const engine::Vector2 mouse = engine::Input::MousePosition();
  // The inverse of the mapping in Remember: flip y, take off the offset, divide by the scale. On a
  // screen 1080 high with scale 2 and offset 1, a mouse y of 1039 becomes (1080 - 1039 - 1) / 2 =
  // 20.
  io.MousePos = {(mouse.x - gui_.z) / gui_.x,
                 (static_cast<float>(engine::Screen::Height()) - mouse.y - gui_.w) / gui_.y};
  io.MouseDown[0] = engine::Input::GetMouseButton(0);
  // Last frame's rectangles are emptied rather than dropped: the same labels come back every
  // frame, and keeping their entries spares an allocation each.
  for (auto& [label, rect] : widgets_) rect = engine::Rect();

  ImGui::NewFrame();
  if (ShowOnGUIButton && !show) {
    // Clamped so that a position outside the enum still picks a button; the size check covers a
    // list that is empty or was shortened after OnStart.
    const auto index = static_cast<size_t>(std::clamp(static_cast<int>(buttonPosition), 0, 3));
    const engine::Rect r = index < ButtonRect.size() ? ButtonRect[index] : engine::Rect(10, 10, 100, 20);
    ImGui::SetNextWindowPos({r.x, r.y});
    ImGui::Begin("##ShowLogButton", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings);
    // `show` is read again just below, so the console opens in the same frame as the click.
    if (ImGui::Button("Show Log", {r.width, r.height})) show = !show;
    Remember("Show Log");
    ImGui::End();
  }
  if (show) {
    if (FontSize <= 0) FontSize = 20;
    // Placed only when code has changed windowRect since the last frame. Setting it every frame
    // would undo the user's dragging, which ImGui applies itself and which is read back below. The
    // first frame differs from the empty placed_, so OnStart's rectangle is applied.
    if (windowRect.x != placed_.x || windowRect.y != placed_.y || windowRect.width != placed_.width ||
        windowRect.height != placed_.height) {
      ImGui::SetNextWindowPos({windowRect.x, windowRect.y});
      ImGui::SetNextWindowSize({windowRect.width, windowRect.height});
    }
    // ImGui shows the text before "###" and takes the window's identity from the rest, so the
    // title can change without the window losing its state.
    const std::string title = "Console###" + std::to_string(kWindowId);
    ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    windowRect = {pos.x, pos.y, size.x, size.y};  // where dragging moved it
    placed_ = windowRect;
    Remember("Console", pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    // Refers to the last item, so it must follow its control directly; Remember submits nothing
    // and may stand between them.
    auto tooltip = [](const Label& l) {
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", l.tooltip.c_str());
    };
    // Rows() is called further down, so the list is already empty in this frame.
    if (ImGui::Button(clearLabel.text.c_str(), {0, 20})) logs.clear();
    Remember(clearLabel.text);
    tooltip(clearLabel);
    ImGui::SameLine();
    // The rest of the window is still laid out so that each Begin meets its End; it disappears at
    // the next OnGui.
    if (ImGui::Button(closeLabel.text.c_str(), {0, 20})) show = false;
    Remember(closeLabel.text);
    tooltip(closeLabel);
    ImGui::SameLine();
    ImGui::Checkbox(collapseLabel.text.c_str(), &collapse);
    Remember(collapseLabel.text);
    tooltip(collapseLabel);
    ImGui::SameLine();
    ImGui::Checkbox(oneLineLabel.text.c_str(), &oneLineLog);
    Remember(oneLineLabel.text);
    tooltip(oneLineLabel);

    const engine::Color background{0, 0, 1, 0.7f};
    (void)SolidTexture(background);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ToIm(background));
    ImGui::BeginChild("##list");
    ImGui::SetWindowFontScale(static_cast<float>(FontSize) / 13.0f);  // the default font is 13 px
    // Applied only when code has moved scrollPosition.y, so the user's own scrolling survives.
    // scrollPlaced_ starts at -1, which makes the first frame apply the initial value.
    if (scrollPosition.y != scrollPlaced_) ImGui::SetScrollY(scrollPosition.y);
    for (const Row& row : Rows()) {
      ImGui::PushStyleColor(ImGuiCol_Text, ToIm(row.color));
      ImGui::TextUnformatted(row.text.c_str(), row.text.c_str() + row.text.size());  // "%s" shows as written
      ImGui::PopStyleColor();
    }
    // Read before EndChild, because these calls report the scroll of the current window, here the
    // list.
    scrollPosition = {ImGui::GetScrollX(), ImGui::GetScrollY()};
    scrollPlaced_ = scrollPosition.y;
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::End();
  }
  // Runs even when nothing is shown: it ends the frame begun by NewFrame, and its empty result
  // replaces the last one, so DrawGui does not keep drawing a closed console.
  ImGui::Render();
}
