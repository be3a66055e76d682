/*
 * Shows a running batch's progress: a window and its bar, Cancel button and name label are built
 * from property lists, and the window holds a guarded reference to the document window that runs
 * the batch. Constructor must run before the buttons are useful, since it stores that reference.
 * UpdateName writes the current file's name into the label. Cancel and the close box both reach
 * the batch only through that reference, by setting its CancelBatchProcessing flag. Closing and
 * destruction clear the reference.
 */
#include "batch/W_Progress.h"

#include <QFontMetrics>
#include <QWidget>

#include "framework/Controls.h"
#include "framework/Exceptions.h"
#include "framework/PropertyList.h"
#include "framework/Runtime.h"

namespace batch {
namespace {

constexpr const char* kClassName = "W_Progress.W_Progress";
constexpr const char* kLabelPrefix = "Dithering: ";

// Appends the same font properties to the button's and the label's lists, after their own
// properties.
fw::PropertyListWriter& Font(fw::PropertyListWriter& w) {
  return w.String("TextFont", "System").Integer("TextSize", 0).Boolean("Bold", false).Boolean("Italic", false).Boolean(
      "Underline", false);
}

// The label's text for a name: a name too long for the label loses its middle, so that its end, which
// tells one file of a batch from the next, still shows.
std::string LabelText(const QWidget* label, const std::string& name) {
  const QString prefix = QString::fromUtf8(kLabelPrefix);
  const QString whole = QString::fromStdString(name);
  // With no widget to measure, the whole name is kept, however long.
  if (!label) return (prefix + whole).toStdString();
  const QFontMetrics metrics(label->font());
  const int width = label->contentsRect().width();
  QString shown = whole;
  // Kerning across the prefix can add a pixel to the parts measured apart.
  for (int room = width - metrics.horizontalAdvance(prefix);
       room > 0 && metrics.horizontalAdvance(prefix + shown) > width; --room)
    shown = metrics.elidedText(whole, Qt::ElideMiddle, room);
  return (prefix + shown).toStdString();
}

}  // namespace

W_Progress::W_Progress() : fw::Window(kClassName) {}

W_Progress::~W_Progress() { PreviewWindow.Store(nullptr); }

std::string W_Progress::WindowSettings() {
  return fw::PropertyListWriter()
      .Integer("Placement", 0)
      .Integer("Width", 300)
      .Integer("Height", 118)
      .Integer("MinWidth", 64)
      .Integer("MinHeight", 64)
      .Integer("MaxWidth", 32000)
      .Integer("MaxHeight", 32000)
      .Integer("Frame", 8)
      .Boolean("Composite", false)
      .Boolean("HasBackColor", false)
      .Colour("BackColor", {255, 255, 255})
      .String("Title", "Progress")
      .Boolean("Visible", true)
      .Boolean("FullScreen", false)
      .Boolean("MenuBarVisible", true)
      .Boolean("CloseButton", true)
      .Boolean("Resizeable", false)
      .Boolean("LiveResize", true)
      .Boolean("MaximizeButton", false)
      .Boolean("MinimizeButton", true)
      .Integer("MacProcID", 0)
      .Bytes();
}

std::string W_Progress::ProgressBarSettings() {
  fw::PropertyListWriter w;
  return fw::ControlSettings(w, "PB_Watch", 20, 46, 260, 20, std::nullopt).Integer("Value", 0).Integer("Maximum", 0).Bytes();
}

std::string W_Progress::ButtonSettings() {
  fw::PropertyListWriter w;
  fw::ControlSettings(w, "PushButton1", 200, 78, 80, 20, 1)
      .String("Caption", "Cancel")
      .Boolean("Default", false)
      .Boolean("Cancel", true)
      .Boolean("TabStop", true);
  return Font(w).Bytes();
}

std::string W_Progress::LabelSettings() {
  fw::PropertyListWriter w;
  fw::ControlSettings(w, "ST_Name", 20, 14, 260, 20, 2)
      .String("Text", kLabelPrefix)
      .Integer("TextAlign", 0)
      .Colour("TextColor", {0, 0, 0})
      .Boolean("Multiline", false);
  return Font(w).String("DataSource", "").String("DataField", "").Bytes();
}

void W_Progress::Layout() { ApplyFrameSettings(WindowSettings()); }

void W_Progress::CreateControls() { _CreateControls0(); }

void W_Progress::_CreateControls0() {
  // Each control is added under its name before its properties are applied.
  auto add = [this](const char* name, const fw::Ref<fw::Control>& control, const std::string& settings) {
    AddControl(name, control);
    control->ApplyProperties(settings);
  };
  add("PB_Watch", fw::MakeRef<fw::ProgressBar>(), ProgressBarSettings());
  fw::Ref<fw::PushButton> button = fw::MakeRef<fw::PushButton>();
  add("PushButton1", button, ButtonSettings());
  // The handler is attached after the button's properties have been applied.
  button->ActionHandler = [this] { PushButton1_Action(); };
  add("ST_Name", fw::MakeRef<fw::StaticText>(), LabelSettings());
}

void W_Progress::Constructor(app::W_Main* owner) {
  // The base window is built first; only then is the owner remembered for Cancel and the close
  // box.
  fw::Window::Constructor();
  PreviewWindow.Store(fw::Ref<app::W_Main>(owner));
}

void W_Progress::UpdateName(const std::string& name) {
  if (!name.empty()) {
    fw::Ref<fw::StaticText> label = ST_Name();
    // The label is measured and set on the main thread, where its widget lives.
    fw::RunOnMainThread([&] { label->SetText(LabelText(label->Widget(), name)); });
  }
  // Redraws even when the name is empty, so the bar's changes still show.
  UpdateNow();
}

void W_Progress::PushButton1_Action() {
  fw::Ref<app::W_Main> owner = PreviewWindow.Load();
  // Once the window has been closed or destroyed the reference is nil, and NonNil fails with this
  // message instead of writing through a null owner.
  fw::NonNil(owner, "no document window to cancel")->CancelBatchProcessing = true;
}

void W_Progress::Event_Close() {
  // The close box is the only other way out of this window while the batch runs: it cancels, as Cancel
  // does, or the batch would go on with no way left to stop it.
  fw::Ref<app::W_Main> owner = PreviewWindow.Load();
  if (owner && owner->BatchRunning()) owner->CancelBatchProcessing = true;
  // Clearing the reference afterwards means a later Cancel finds no owner to stop.
  PreviewWindow.Store(nullptr);
}

}  // namespace batch
