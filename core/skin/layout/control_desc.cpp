/*
 * Turns one "Control" or "VXLayout" element into a plain record, checking only the parts that can
 * make it fail. ReadControlDesc settles the type first, then the id, the attributes, and last the
 * children in document order, so what a child says lands on top of values already set. Command
 * names are looked up as they are met; since an unknown name takes the next free id, the order of
 * these lookups decides the numbers. Failures travel back as HRESULT values, and the record then
 * holds whatever was read before the failing part.
 */
#include "core/skin/layout/control_desc.h"

#include "core/skin/theme/skin_values.h"

namespace ox::skin {

namespace {

bool Text(const SkinElementView& e, std::wstring_view name, std::wstring* out) {
  return e.Attribute(name, out);
}

// A number attribute; absent or empty text leaves the default.
int32_t Number(const SkinElementView& e, std::wstring_view name, int32_t def) {
  std::wstring text;
  int32_t v = def;
  if (e.Attribute(name, &text)) ParseSkinNumber(text, &v);
  return v;
}

bool Bool(const SkinElementView& e, std::wstring_view name, bool def) {
  std::wstring text;
  bool v = def;
  if (e.Attribute(name, &text)) ParseSkinBool(text, &v);
  return v;
}

// An edge name of "ResizeInfo" "type"; -1 for another.
int EdgeFromName(std::wstring_view name) {
  if (name == L"left") return kEdgeLeft;
  if (name == L"right") return kEdgeRight;
  if (name == L"top") return kEdgeTop;
  if (name == L"bottom") return kEdgeBottom;
  return -1;
}

// Builds one edge's anchor in a local and stores it only at the end, so a failing element leaves
// the block as it was.
int32_t ReadResizeInfo(const SkinElementView& e, const CommandLookup& commands, AnchorBlock* block) {
  std::wstring text;
  if (!Text(e, L"type", &text)) return kDescFail;
  const int edge = EdgeFromName(text);
  if (edge < 0) return kDescFail;
  EdgeAnchor a;
  if (Text(e, L"parentType", &text)) {
    static constexpr struct {
      std::wstring_view name;
      int32_t kind;
    } kKinds[] = {{L"left", kAnchorLeft},
                  {L"right", kAnchorRight},
                  {L"top", kAnchorTop},
                  {L"bottom", kAnchorBottom},
                  {L"foreground", kAnchorForeground},
                  {L"background", kAnchorBackground},
                  {L"center.vertical", kAnchorCenterVertical},
                  {L"center.horizontal", kAnchorCenterHorizontal}};
    // Marks a name that is not in the table. Without "parentType" this block is skipped: the kind
    // stays kAnchorNone and the element still succeeds.
    a.kind = -1;
    for (const auto& k : kKinds)
      if (k.name == text) a.kind = k.kind;
    if (a.kind < 0) return kDescFail;
  }
  a.absolute = Bool(e, L"absolute", true) ? 1 : 0;
  if (Text(e, L"size", &text)) ParseSkinReal(text, &a.value);
  // Looked up only after the edge and kind have passed, so a failing element takes no new command
  // id.
  if (Text(e, L"parentID", &text) && !text.empty())
    a.refId = static_cast<int32_t>(commands(text) & 0xFFFF);
  block->edge[edge] = a;  // a later one for the same edge replaces it
  return kDescOk;
}

// Writes only the edges the element names; the others keep their value, so several elements add
// up. Lookups run left, right, top, bottom whatever the order of the attributes.
void ReadAlignInfo(const SkinElementView& e, const CommandLookup& commands, int32_t refs[4]) {
  static constexpr std::wstring_view kEdges[4] = {L"left", L"right", L"top", L"bottom"};
  // The index is also the index into refs, so kEdges must keep the order of the kEdge constants.
  for (int i = 0; i < 4; ++i) {
    std::wstring text;
    if (!Text(e, kEdges[i], &text) || text.empty()) continue;
    // 0 stands for the parent, -1 (the record's default) for no reference, and anything else is a
    // command id cut to 16 bits.
    refs[i] = text == L"parent" ? 0 : static_cast<int32_t>(commands(text) & 0xFFFF);
  }
}

// Writes all twelve limits, the absent ones with their default, so a second "LimitInfo" replaces
// the first whole instead of adding to it.
void ReadLimitInfo(const SkinElementView& e, AnchorBlock* a) {
  a->leftMin = Number(e, L"leftmin", -1);
  a->rightMin = Number(e, L"rightmin", -1);
  a->topMin = Number(e, L"topmin", -1);
  a->bottomMin = Number(e, L"bottommin", -1);
  a->leftMax = Number(e, L"leftmax", -1);
  a->rightMax = Number(e, L"rightmax", -1);
  a->topMax = Number(e, L"topmax", -1);
  a->bottomMax = Number(e, L"bottommax", -1);
  a->widthMin = Number(e, L"widthmin", 0);
  a->heightMin = Number(e, L"heightmin", 0);
  a->widthMax = Number(e, L"widthmax", 0);
  a->heightMax = Number(e, L"heightmax", 0);
}

}  // namespace

int32_t ReadControlType(const SkinElementView& element, ControlType* out) {
  std::wstring type;
  if (!element.HasAttributes() || !Text(element, L"type", &type)) return kDescFail;
  static constexpr struct {
    std::wstring_view name;
    ControlType type;
  } kTypes[] = {{L"button", ControlType::kButton},
                {L"checkbox", ControlType::kCheckBox},
                {L"label", ControlType::kLabel},
                {L"slider", ControlType::kSlider},
                {L"progress", ControlType::kProgress}};
  // Names must match exactly: "Button" falls through to kDescNotImpl and leaves out untouched.
  for (const auto& t : kTypes) {
    if (t.name == type) {
      *out = t.type;
      return kDescOk;
    }
  }
  return kDescNotImpl;
}

int32_t ReadControlDesc(const SkinElementView& e, const CommandLookup& commands, ControlDesc* d) {
  // Comes before the id lookup, so an element of an unsupported type uses up no command id.
  if (int32_t hr = ReadControlType(e, &d->type); hr != kDescOk) return hr;
  if (!Text(e, L"id", &d->id)) return kDescFail;
  d->commandId = commands(d->id) & 0xFFFF;
  Text(e, L"backgroundID", &d->backgroundId);
  Text(e, L"foregroundID", &d->foregroundId);
  d->flags = static_cast<uint32_t>(Number(e, L"flags", 0));
  std::wstring text;
  d->hitTestCode = Text(e, L"hittestID", &text) ? HitTestCodeFromName(text) : -1;
  Text(e, L"text", &d->text);
  // x and y give the centre: x 100 with cx 21 spans 90 to 111. A missing size of -1 gives right =
  // left - 1, an empty rectangle.
  d->rect = RectFromCentre(Number(e, L"x", 0), Number(e, L"y", 0), Number(e, L"cx", -1),
                           Number(e, L"cy", -1));
  d->fgMargins = {Number(e, L"frgdmargin.left", 0), Number(e, L"frgdmargin.top", 0),
                  Number(e, L"frgdmargin.right", 0), Number(e, L"frgdmargin.bottom", 0)};
  d->state = 0;
  if (d->type == ControlType::kSlider) {
    d->vertical = Bool(e, L"vertical", false);
    Text(e, L"image.mask", &d->trackImage);
  }

  int32_t result = kDescOk;
  if (e.HasChildren()) {
    d->styles.clear();
    // Returning false ends the walk at the first failure, so result is still kDescOk whenever a
    // child is visited and can simply be assigned.
    e.ForEachChild([&](const SkinElementView& child) {
      const std::wstring name = child.Name();
      if (name == L"ResizeInfo") {
        result = ReadResizeInfo(child, commands, &d->anchors);
      } else if (name == L"AlignInfo") {
        ReadAlignInfo(child, commands, d->alignRefs);
      } else if (name == L"StateInfo") {
        const std::wstring s = child.Text();
        // Hidden and Selected add their bit, but Disabled replaces the whole state: Selected then
        // Disabled leaves only Disabled, while the reverse order keeps both.
        if (s == L"Hidden")
          d->state |= kStateHidden;
        else if (s == L"Selected")
          d->state |= kStateSelected;
        else if (s == L"Disabled")
          d->state = kStateDisabled;
      } else if (name == L"LimitInfo") {
        ReadLimitInfo(child, &d->anchors);
      } else if (name == L"StyleInfo") {
        StyleDesc style;
        if (!Text(child, L"id", &style.name)) {
          result = kDescFail;
        } else {
          Text(child, L"foregroundID", &style.foregroundId);
          Text(child, L"backgroundID", &style.backgroundId);
          d->styles.push_back(std::move(style));
        }
      } else if (name == L"Overlay") {
        OverlayDesc overlay;
        Text(child, L"toolID", &overlay.toolId);
        overlay.margins = {Number(child, L"margin.left", 0), Number(child, L"margin.top", 0),
                           Number(child, L"margin.right", 0), Number(child, L"margin.bottom", 0)};
        // Added even without a "toolID", so that later overlays keep their index.
        d->overlays.push_back(std::move(overlay));
      }
      return result == kDescOk;
    });
  }
  return result;
}

int32_t ReadLayoutDesc(const SkinElementView& e, LayoutDesc* d) {
  if (!e.HasAttributes() || !Text(e, L"id", &d->id)) return kDescFail;
  Text(e, L"backgroundID", &d->backgroundId);
  d->minWidth = Number(e, L"minsize.cx", 0);
  d->minHeight = Number(e, L"minsize.cy", 0);
  d->defWidth = Number(e, L"defsize.cx", 0);
  d->defHeight = Number(e, L"defsize.cy", 0);
  return kDescOk;
}

}  // namespace ox::skin
