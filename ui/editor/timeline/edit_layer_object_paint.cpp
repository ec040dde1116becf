// The object view's drawing: rows by layer state, layer ranges, the BPM grid,
// the area after the scene's end, object bars, names, mid-point marks, hover
// and focus outlines, the cursor, the play cursor and the drop guide.
#include "effect/effect_base.h"
#include "effect/effect_types.h"
#include "media/audio_buffer.h"
#include "render/render_object.h"
#include "platform/draw/resources.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/window/color_brush_list.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Component {

namespace {

using Brushes = Window::ColorBrushList;

// The bar colour of an object type (the selected colour follows each).
int objectBrush(const Edit::Object& object)
{
    int type = Edit::ObjectType::Video;
    try {
        type = object.getObjectType();
    } catch (...) {
        // An object without a usable chain draws as a video object.
    }
    switch (type) {
    case Edit::ObjectType::Audio: return Brushes::ObjectAudio;
    case Edit::ObjectType::VideoFilter:
    case Edit::ObjectType::VideoAudioFilter: return Brushes::ObjectVideoFilter;
    case Edit::ObjectType::AudioFilter: return Brushes::ObjectAudioFilter;
    case Edit::ObjectType::Control: return Brushes::ObjectControl;
    default: return Brushes::ObjectVideo;
    }
}

} // namespace

// Repaints the object view from top to bottom by calling paintRow for each row inside one draw
// section. The layer range is brought up to date before drawing starts, and the section is clipped
// to the visible part of the view.
void EditLayerObjectControl::procPaint()
{
    if (!target || !visible || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    owner.ensureLayerRange();
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                                             visibleRect.y + visibleRect.height, true);
    // Drawing coordinates count from the view's corner, so the origin is set after the section
    // opens. The same order is kept wherever a section is opened here.
    originX = rect.x;
    originY = rect.y;
    const TimelineViewState& view = owner.view;
    const int display = view.scene().displayLayer;
    // The division rounds up so that a row cut off by the lower edge is painted too: a height of
    // 100 with rows of 30 gives (100 + 29) / 30 = 4 rows.
    const int rows = (rect.height + view.metrics.layerHeight - 1) / view.metrics.layerHeight;
    for (int r = 0; r < rows; ++r)
        paintRow(display + r);
    // The selection band comes after the rows because they would paint over it. A width or height
    // of zero means that there is no band to draw.
    if (bandWidth != 0 && bandHeight != 0)
        drawRect(bandLeft, bandTop, bandRight, bandBottom, colorBrushList->get(Brushes::BorderSelect), 2,
                 strokeStyleList->get(Resource::StrokeStyleList::Dashed));
}

// Repaints a single row by narrowing the draw section to that row's part of the view. Layers
// scrolled out above or below the view are ignored, so a caller may pass a layer that is not on
// screen.
void EditLayerObjectControl::drawLayer(int layer)
{
    if (!target || !visible || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    const TimelineViewState& view = owner.view;
    const int lh = view.metrics.layerHeight;
    const int row = layer - view.scene().displayLayer;
    if (row < 0 || row * lh >= rect.height)
        return;
    owner.ensureLayerRange();
    // The row is cut to the visible part. With rows of 30, the view at y = 0 and a visible part
    // starting at y = 40, row 1 spans 30 to 60 and is repainted from 40 to 60. If nothing remains,
    // no section is opened.
    const int top = std::max(rect.y + row * lh, visibleRect.y);
    const int bottom = std::min(rect.y + (row + 1) * lh, visibleRect.y + visibleRect.height);
    if (bottom <= top)
        return;
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, top, visibleRect.x + visibleRect.width, bottom, true);
    originX = rect.x;
    originY = rect.y;
    paintRow(layer);
}

// Paints one row from back to front: background, layer ranges, tempo grid, the area after the
// scene's end, objects, planned places, hover and focus marks, cursor. The order matters, as later
// parts cover earlier ones. It needs an open draw section with the origin at the view's corner,
// which procPaint and drawLayer provide.
void EditLayerObjectControl::paintRow(int layer)
{
    const TimelineViewState& view = owner.view;
    const Edit::Scene& scene = view.scene();
    const TimelineSettings& settings = owner.settings;
    const int lh = view.metrics.layerHeight;
    const int top = (layer - scene.displayLayer) * lh, bottom = top + lh;
    const int width = rect.width;
    const int v0 = scene.displayFrame;
    // Zoom / 10000 is the number of pixels per frame, so width * 10000 / zoom frames fit into the
    // view. At zoom 20000 a width of 800 holds 400 frames, and one more is added for a frame cut
    // by the right edge. The sum is made in 64 bits and capped, since a low zoom could pass the
    // int range.
    const int v1 = int(std::min<int64_t>(v0 + int64_t(width) * 10000 / view.zoom() + 1, INT32_MAX));
    const Edit::LayerObjectList& list = scene.getLayer(layer);
    const bool hidden = list.layer->hide;
    Brushes& brushes = *colorBrushList;

    // Hovering over the layer's header wins over the hidden state, so a hidden layer still lights
    // up under the pointer.
    const int background = layer == hoverHeaderLayer ? Brushes::LayerHover : hidden ? Brushes::LayerDisable : Brushes::Layer;
    fillRect(0, top, width, bottom, brushes[background]);

    if (settings.displayLayerRange) {
        scene.enumControlRange(layer, v0, v1, [&](int start, int end, bool isLast) {
            // The range's edges are held two pixels outside the view, so that the frame lines of a
            // range running past the view are not drawn at its border as if it ended there.
            const int x0 = int(std::max<int64_t>(view.pixelOf(start), -2));
            // The range's end frame belongs to the range, so its right edge is the start of the
            // following frame.
            const int x1 = int(std::min<int64_t>(view.pixelOf(std::min<int64_t>(int64_t(end) + 1, v1)), width + 2));
            fillRect(x0, top, x1, bottom, brushes[Brushes::LayerRange]);
            drawLine(x0 + 1, top, x0 + 1, bottom, brushes[Brushes::LayerRangeFrame], 2, nullptr);
            drawLine(x1 - 1, top, x1 - 1, bottom, brushes[Brushes::LayerRangeFrame], 2, nullptr);
            // Only the last layer of a range gets the bottom line; on the layers above it the
            // frame stays open and runs on into the next row.
            if (isLast)
                drawLine(x0 + 2, bottom - 1, x1 - 2, bottom - 1, brushes[Brushes::LayerRangeFrame], 2, nullptr);
        });
    }
    // The grid goes over the range fill but under the objects, so it shows only where a row is
    // empty.
    if (settings.tempoGrid)
        drawTempoGrid(top, v0, v1);

    // The last frame still belongs to the scene, so the disabled area begins at the frame after
    // it. When that lies left of the view the edge is held at -1, which fills the whole row and
    // keeps the guide line out of sight.
    const int64_t endPixel = view.pixelOf(int64_t(scene.lastFrame) + 1);
    if (endPixel < width) {
        const int g = int(std::max<int64_t>(endPixel, -1));
        fillRect(g, top, width, bottom, brushes[Brushes::LayerDisable]);
        drawLine(g, top + 1, g, bottom, brushes[Brushes::GuideLine], 1, nullptr);
    }
    drawLine(0, top, width, top, brushes[Brushes::Border], 1, nullptr);

    // Objects narrower than a pixel take one pixel, and the next may not start inside it.
    int64_t taken = INT64_MIN;
    // The walk stops at the first object starting after the view, which relies on the layer's list
    // being sorted by frame.
    for (auto it = list.lowerBoundEnd(v0); it != list.objects.end(); ++it) {
        const Edit::Object& object = **it;
        if (object.start > v1)
            break;
        // An object a drag's step shows elsewhere is drawn there, below.
        if (object.layer != layer || editor.shownPlace(object))
            continue;
        int64_t x0 = view.pixelOf(object.start), x1 = view.pixelOf(int64_t(object.end) + 1);
        // In pixels: an object from 5 to 5 is widened to 5 to 6 and sets taken to 6. A following
        // one from 5 to 6 is skipped, while one from 5 to 9 is drawn from 6 to 9. Tiny objects
        // therefore cost at most one bar per pixel when zoomed far out.
        if (x0 < taken) {
            if (x1 <= taken)
                continue;
            x0 = taken;
        }
        if (x1 == x0)
            x1 = x0 + 1;
        taken = x1;
        paintObject(object, {object.layer, object.start, object.end, object.midPoints}, x0, x1, hidden);
    }
    // Planned places are painted after the settled objects, so a dragged object lies on top of its
    // neighbours. They skip the pixel sharing above but are still at least one pixel wide.
    for (const auto& [object, place] : editor.shown) {
        if (place.layer != layer || place.end < v0 || place.start > v1 || object->layer < 0)
            continue;
        const int64_t x0 = view.pixelOf(place.start), x1 = view.pixelOf(int64_t(place.end) + 1);
        paintObject(*object, place, x0, std::max(x1, x0 + 1), hidden);
    }

    // Hover and focus decorations, where the objects show.
    const LayerObjectEditor::ObjectPlace hovered =
        editor.hoverObject ? editor.placeOf(*editor.hoverObject) : LayerObjectEditor::ObjectPlace{};
    const Edit::Object* hover = editor.hoverObject.get();
    // The hover marks are tested against the place the object is shown at, not its stored frames,
    // so they follow a drag onto another layer.
    if (hover && hovered.layer == layer && hovered.end >= v0 && hovered.start <= v1) {
        const int x0 = int(std::clamp<int64_t>(view.pixelOf(hovered.start), -4, width + 4));
        const int x1 = int(std::clamp<int64_t>(view.pixelOf(int64_t(hovered.end) + 1), -4, width + 4));
        const int right = std::max(x1, x0 + 1);
        // A selected object gets no hover outline, as its colour already marks it; only the edge
        // being resized is drawn.
        if (hover->selected) {
            if (editor.mode == DragMode::ResizeStart)
                drawLine(x0, top + 6, x0, bottom, brushes[Brushes::BorderSelect], 2, nullptr);
            else if (editor.mode == DragMode::ResizeEnd)
                drawLine(std::max(x0, x1 - 1), top + 6, std::max(x0, x1 - 1), bottom, brushes[Brushes::BorderSelect], 2,
                         nullptr);
        } else {
            drawRect(x0, top + 6, right, bottom, brushes[Brushes::ObjectHover], 2, nullptr);
        }
        // The index counts from 1 and is checked against the present mid-points before it is used
        // to look one up.
        if (editor.hoverPart == HoverPart::Section && editor.hoverIndex >= 1 &&
            editor.hoverIndex <= int(hovered.midPoints.size())) {
            const int64_t frame = int64_t(hovered.start) + hovered.midPoints[size_t(editor.hoverIndex - 1)];
            // This is the middle of the frame's pixels, (frame - v0 + 0.5) * zoom / 10000, written
            // with doubled whole numbers. At zoom 20000 the frame 10 after v0 covers pixels 20 to
            // 22, and the result is 21 * 20000 / 20000 = 21.
            const float c = float(((frame - v0) * 2 + 1) * view.zoom() / 20000);
            // The mark is cut at the bar's edges, so a bar of three pixels or less would leave no
            // usable triangle.
            if (x1 - x0 > 3) {
                const Platform::Draw::Point points[3] = {{std::max(float(x0), c - 4), float(top + 2)},
                                                         {std::min(c + 5, float(x1)), float(top + 2)},
                                                         {c + 0.5f, float(top + 6)}};
                fillPath(points, brushes[Brushes::BorderSelect]);
            }
            if (editor.mode == DragMode::MoveSection && hover->selected)
                drawLine(int(c), top + 6, int(c), bottom, brushes[Brushes::BorderSelect], 2, nullptr);
        }
    }
    const Edit::Object* focus = focusMarker.get();
    // The places planned by the editor come from the selection, so an unselected object can be
    // outlined at its own stored frames.
    if (focus && focus->layer == layer && !focus->selected && focus->end >= v0 && focus->start <= v1) {
        const int x0 = int(std::clamp<int64_t>(view.pixelOf(focus->start), -4, width + 4));
        int x1 = int(std::clamp<int64_t>(view.pixelOf(int64_t(focus->end) + 1), -4, width + 4));
        if (x1 == x0)
            x1 = x0 + 1;
        drawRect(x0, top + 6, x1, bottom, brushes[Brushes::BorderSelect], 1,
                 strokeStyleList->get(Resource::StrokeStyleList::Dotted));
    }
    const int cursor = scene.cursorFrame;
    if (cursor >= v0 && cursor <= v1) {
        const int x0 = int(view.pixelOf(cursor)), x1 = int(view.pixelOf(int64_t(cursor) + 1));
        // A frame narrower than two pixels is drawn as a thin line; a wider one is filled over its
        // full width with a separate brush, so the frame it covers can be seen.
        if (x1 - x0 < 2)
            drawLine(x0, top + 1, x0, bottom, brushes[Brushes::FrameCursor], 1, nullptr);
        else
            fillRect(x0, top + 1, x1, bottom, brushes[Brushes::FrameCursorWide]);
    }
    // The row has just been repainted, so the pixels saved under the play cursor or drop guide are
    // out of date. Restoring them later would put old drawing back; dropping the flag makes
    // restoreStrip do nothing.
    stripSaved = false;
}

// Draws one bar with its fades, waveform, name and mid-point marks. The frames come from place,
// which may be ahead of the object during a drag, while x0 and x1 are the true pixel edges and may
// lie far outside the view.
void EditLayerObjectControl::paintObject(const Edit::Object& object, const LayerObjectEditor::ObjectPlace& place,
                                         int64_t x0, int64_t x1, bool hidden)
{
    const TimelineViewState& view = owner.view;
    const TimelineSettings& settings = owner.settings;
    const int lh = view.metrics.layerHeight;
    const int top = (place.layer - view.scene().displayLayer) * lh, bottom = top + lh;
    const int width = rect.width;
    // Far edges are held just outside the view: drawing stays in 32-bit floats.
    const int left = int(std::clamp<int64_t>(x0, -4, width + 4)), right = int(std::clamp<int64_t>(x1, -4, width + 4));
    Brushes& brushes = *colorBrushList;
    const int colour = objectBrush(object);
    // The selected colour is found by adding 1 to the type's brush index, so the two must stay
    // neighbours in the brush list.
    if (object.selected)
        fillRect(left, top + 6, right, bottom, brushes[colour + 1]);
    else
        fillGradientRectHorizontal(left, top + 6, right, bottom, brushes.gradient(colour));

    const Effect::EffectBase* input = object.effects.empty() ? nullptr : object.effects.front().get();
    if (!object.selected && input) {
        const Effect::EffectBase* output = object.effects.size() > 1 ? object.effects[1].get() : nullptr;
        const bool withAudio = input->mediaType == 3 && output && output->mediaType == 3 &&
                               const_cast<Effect::EffectBase*>(input)->getAudioInfo(0) != 0;
        // The audio fade covers the lower half of the bar. With a row height of 26 the bar runs
        // from top + 6 to top + 26, and the fade starts at top + 31 / 2 + 1 = top + 16.
        if (withAudio)
            fillGradientRectVertical(left, top + (lh + 5) / 2 + 1, right, bottom, brushes.gradient(Brushes::ObjectAudioFade));
        // The clipping fade is a thin strip at the bar's foot: for a row height of 26 it starts at
        // top + 93 / 4 + 1 = top + 24. It comes after the audio fade and so covers it.
        if (object.clipping)
            fillGradientRectVertical(left, top + (3 * lh + 15) / 4 + 1, right, bottom,
                                     brushes.gradient(Brushes::ClippingObjectFade));
    }
    // A bar of five pixels or less has no room for details, and without an input effect there is
    // no name or waveform to ask for. Its mid-point marks are left out as well.
    if (x1 - x0 <= 5 || !input)
        return;

    bool hideName = false;
    // The waveform goes first because its result decides whether the name is written. A hidden
    // layer or a disabled input skips it, and then the name is shown.
    if (settings.displayWaveform && !hidden && !input->disable)
        hideName = drawWaveform(object, place, x0, x1, top);
    if (!hideName) {
        // With the setting on, the name of a bar that begins left of the view sticks to the view's
        // edge: for x0 = -200 the text starts at 1. With it off the text starts at -196 and
        // scrolls away with the bar.
        const int64_t x = settings.displayObjectNameFromHead ? std::max<int64_t>(x0 + 4, 1) : x0 + 4;
        if (x1 - x > 0 && x < width) {
            const int textX = int(x), textRight = int(std::min<int64_t>(x1, width));
            Platform::Draw::TextFormat* format = textFormatList->get(Resource::TextFormatList::LayerObject);
            Platform::Draw::Brush* brush = brushes[hidden || input->disable ? Brushes::TextDisable : Brushes::Text];
            // The nested section cuts the text at the bar's end, so that a long name does not run
            // over the next object.
            Media::RenderTarget::DrawSection clip(*this, originX + std::max(textX, 0), originY + top,
                                                  originX + std::max(textRight, 0), originY + bottom, true);
            originX = rect.x;
            originY = rect.y;
            const wchar_t* name = const_cast<Effect::EffectBase*>(input)->getName();
            drawText(name ? name : L"", format, brush, textX, top + owner.textOffsetObject, textRight - textX,
                     bottom - top - owner.textOffsetObject);
        }
    }
    const int64_t v0 = view.scene().displayFrame;
    for (int offset : place.midPoints) {
        const int64_t frame = int64_t(place.start) + offset;
        // Mid-points are stored as offsets from the start, so they are placed from the shown
        // start. The centre is found as for the hover mark in paintRow.
        const int64_t c = ((frame - v0) * 2 + 1) * view.zoom() / 20000;
        if (c < -8 || c > width + 8)
            continue;
        // The triangle is cut at the bar's edges, so a mark close to an edge does not reach into
        // the neighbouring object.
        const Platform::Draw::Point points[3] = {{float(std::max<int64_t>(x0, c - 4)), float(top + 2)},
                                                 {float(std::min<int64_t>(c + 5, x1)), float(top + 2)},
                                                 {float(c) + 0.5f, float(top + 6)}};
        fillPath(points, brushes[Brushes::ObjectSection]);
    }
}

// Draws the sound's low and high values column by column and returns true when the name should be
// left out. A return of false means either that there is no waveform to draw or that the name
// belongs on top of it.
bool EditLayerObjectControl::drawWaveform(const Edit::Object& object, const LayerObjectEditor::ObjectPlace& place,
                                          int64_t x0, int64_t x1, int top)
{
    const TimelineViewState& view = owner.view;
    const Edit::Scene& scene = view.scene();
    const int lh = view.metrics.layerHeight;
    // Both columns are inclusive and held inside the view: a bar from -20 to 50 is drawn from
    // column 0 to column 49.
    const int first = int(std::max<int64_t>(x0, 0)), last = int(std::min<int64_t>(rect.width, x1)) - 1;
    const std::shared_ptr<Effect::EffectBase>& input = object.effects.front();
    // Sound only, or a movie whose output plays its sound.
    const uint8_t media = input->mediaType;
    const Effect::EffectBase* output = object.effects.size() > 1 ? object.effects[1].get() : nullptr;
    const bool sound = media == Effect::MediaType::Audio ||
                       (media == Effect::MediaType::VideoAudio && output &&
                        (output->mediaType == Effect::MediaType::Audio || output->mediaType == Effect::MediaType::VideoAudio) &&
                        input->getAudioInfo(0) != 0);
    if (!sound || first > last || input->effectType != Effect::EffectType::Input)
        return false;
    const std::shared_ptr<Media::WaveformBuffer> waveform = input->getWaveform();
    if (!waveform || waveform->columns == 0 || !waveform->bytes.data)
        return false;
    // Hovering hides the name even when the setting would keep it, and the brush changes with it.
    const bool hideName = owner.settings.hideObjectNameWaveform || editor.hoverObject.get() == &object;
    Platform::Draw::Brush* brush = (*colorBrushList)[hideName ? Brushes::ObjectWaveform0 : Brushes::ObjectWaveform1];
    const uint16_t* entries = static_cast<const uint16_t*>(waveform->bytes.data);
    const int64_t count = waveform->columns;

    // Where each column's frame lies in the waveform, as the source reads its sound.
    std::shared_ptr<Edit::Object> shared;
    // The render state takes a shared pointer, but only a reference is at hand, so the owner is
    // looked up in the layer. The object's own layer is searched, not the shown one, since the
    // object stays in its list until the drag's step is committed.
    for (const auto& o : scene.getLayer(object.layer).objects)
        if (o.get() == &object)
            shared = o;
    if (!shared)
        return false;
    Render::RenderObject render;
    render.scene = const_cast<Edit::Scene*>(&scene);
    render.layer = object.layer;
    render.frame = object.start;
    render.time = object.start;
    render.resetObject(shared);
    // One column covers this many frames: half a frame at zoom 20000, ten frames at zoom 1000.
    const double step = 10000.0 / view.zoom();
    double frame = scene.displayFrame + first * step;
    // While the start edge of this object alone is dragged, the sound stays
    // where it was; a place shown ahead of the object carries its sound.
    const auto& selected = scene.selection.objects;
    // Example with an object pressed at start 100. If the start is now 110, column frame 130
    // becomes 140, which is 30 after the new start, just as 130 was 30 after the old one. If a
    // move shows the object at 150 while it still starts at 100, column frame 160 becomes 110.
    if (editor.mode == DragMode::ResizeStart && editor.hasExtent && selected.size() == 1 && selected.front() == shared)
        frame += object.start - editor.extent.start;
    else
        frame -= place.start - object.start;
    // A source that throws gives -1, which the range test in the loop rejects, so the column stays
    // empty and the drawing goes on.
    auto positionAt = [&](double f) {
        render.setTime(f);
        try {
            return input->getWaveformPosition(render);
        } catch (...) {
            return -1.0;
        }
    };
    // An entry packs the low value into its low byte and the high value into its high byte.
    // Outside the waveform both are 0x80, a flat line halfway up.
    auto entry = [&](int64_t i) -> uint16_t { return i >= 0 && i < count ? entries[i] : uint16_t(0x8080); };
    const double height = lh - 6;
    double position = positionAt(frame);
    for (int column = first; column <= last; ++column, frame += step) {
        // The end of one column is the start of the next, so the position is carried over and the
        // source is asked once per column. It is stored before the range test so that a skipped
        // column does not break the chain.
        const double next = positionAt(frame + step);
        const double here = position;
        position = next;
        if (!(here >= 0 && here < count && next >= 0 && next < count))
            continue;
        int low = 255, high = 0;
        if (next - here >= 1.0) {
            // When a column spans one entry or more, four spots in it are sampled and the extremes
            // kept. From 100 to 108 these are entries 100, 102, 104 and 106, so the cost per
            // column stays the same at any zoom.
            for (int k = 0; k < 4; ++k) {
                const uint16_t e = entry(int64_t(std::lround(here + (next - here) * k / 4)));
                low = std::min(low, e & 0xFF);
                high = std::max(high, e >> 8);
            }
        } else {
            // When entries are wider than a column the values are blended: at position 10.25,
            // three quarters come from entry 10 and one quarter from entry 11.
            const int64_t i = int64_t(std::floor(here));
            const double t = here - double(i);
            const uint16_t a = entry(i), b = entry(i + 1);
            low = int(std::lround((a & 0xFF) * (1 - t) + (b & 0xFF) * t));
            high = int(std::lround((a >> 8) * (1 - t) + (b >> 8) * t));
        }
        // Values 0 to 255 rise from the row's bottom. With a row height of 26, height is 20, so a
        // high of 192 gives top + 26 - 15 = top + 11 and a low of 64 gives top + 21. Equal values
        // still draw one pixel.
        const int y0 = top + lh - int(high * height / 256), y1 = top + lh - int(low * height / 256);
        fillRect(column, y0, column + 1, std::max(y1, y0 + 1), brush);
    }
    return hideName;
}

// Draws a line per beat, or only one per bar when beats would be too close together. The formulas
// and the width limit match findTempoGridFrame in the editor, so snapping aims at lines that are
// drawn; change both together.
void EditLayerObjectControl::drawTempoGrid(int top, int v0, int v1)
{
    const TimelineViewState& view = owner.view;
    const Edit::Scene& scene = view.scene();
    const int bottom = top + view.metrics.layerHeight;
    // The beat length in frames: at 30 frames per second and 120 beats per minute it is 30 * 60 /
    // 120 = 15. A tempo of 0 gives infinity, which the test in spans turns down.
    const double beat = double(scene.videoRate) * 60.0 / (double(scene.videoScale) * scene.tempoBpm);
    const double origin = double(scene.videoRate) * scene.tempoOffset / scene.videoScale;
    if (!std::isfinite(origin) || std::fabs(origin) > 1e9)
        return;
    // Lines must be at least six pixels apart. With 15 frames per beat and zoom 3000 a beat takes
    // about 4.5 pixels and fails, while a bar of four beats takes 18 and passes.
    auto spans = [&](double step) {
        return std::isfinite(step) && step > 0.0 && step < 1e9 &&
               view.pixelOf(int64_t(step + origin)) - view.pixelOf(int64_t(origin)) >= 6;
    };
    double step = beat;
    bool barsOnly = false;
    if (!spans(beat)) {
        // Bars need two beats or more.
        if (scene.tempoBeat < 2 || !spans(beat * scene.tempoBeat))
            return;
        step = beat * scene.tempoBeat;
        barsOnly = true;
    }
    Brushes& brushes = *colorBrushList;
    Platform::Draw::StrokeStyle* dash = strokeStyleList->get(Resource::StrokeStyleList::Dashed);
    // Rounding towards zero may add a line just outside the view but does not lose one inside it.
    const int64_t first = int64_t((v0 - origin) / step), last = int64_t((v1 - origin) / step);
    for (int64_t i = first; i <= last; ++i) {
        // A line's frame is worked out from its index rather than by adding up steps, so rounding
        // errors do not build up along the grid.
        const int x = int(view.pixelOf(int64_t(double(i) * step + origin)));
        // A bar line starts every bar; with 0 beats per bar there are none.
        const bool bar = barsOnly || (scene.tempoBeat > 0 && i % scene.tempoBeat == 0);
        drawLine(x, top + 1, x, bottom, brushes[bar ? Brushes::Border : Brushes::GuideLine], 1, dash);
    }
}

// ---------------------------------------------------------------- strips

void EditLayerObjectControl::restoreStrip()
{
    if (!stripSaved)
        return;
    stripSaved = false;
    strip.popImage();
}

// Draws the play cursor over the finished view after saving what lies under it, so that moving it
// needs no repaint of the rows. Unlike drawDropMarker it does not take back an earlier strip;
// restoreStrip has to run before it.
void EditLayerObjectControl::drawPlayerCursor()
{
    if (!target || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    const TimelineViewState& view = owner.view;
    const Edit::Scene& scene = view.scene();
    const int frame = scene.playFrame;
    const int v0 = scene.displayFrame;
    const int v1 = int(std::min<int64_t>(v0 + int64_t(rect.width) * 10000 / view.zoom() + 1, INT32_MAX));
    if (frame < v0 || frame > v1)
        return;
    const int x0 = int(view.pixelOf(frame)), x1 = int(view.pixelOf(int64_t(frame) + 1));
    const int left = std::clamp(x0, 0, rect.width - 1);
    // The strip is one column wider than the frame: for x0 = 40 and x1 = 42 it saves three
    // columns. It is cut at the view's right edge and is at least one column wide.
    const int w = std::min(x1 - x0 + 1, rect.width - left);
    stripPosition[0] = rect.x;
    stripPosition[1] = rect.y;
    // The pixels must be saved before the cursor is drawn, or restoring would bring the cursor
    // back.
    strip.pushImage(stripPosition, *this, left, 0, std::max(w, 1), rect.height);
    stripSaved = true;
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                                             visibleRect.y + visibleRect.height, true);
    originX = rect.x;
    originY = rect.y;
    if (x1 - x0 < 2)
        drawLine(x0, 1, x0, rect.height, (*colorBrushList)[Brushes::PlayerCursor], 1, nullptr);
    else
        fillRect(x0, 1, x1, rect.height, (*colorBrushList)[Brushes::PlayerCursor]);
}

void EditLayerObjectControl::drawDropMarker(int frame)
{
    // The old guide is taken back before the tests below, so it also disappears when the new frame
    // is out of view.
    restoreStrip();
    if (!target || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    const TimelineViewState& view = owner.view;
    const int v0 = view.scene().displayFrame;
    const int v1 = int(std::min<int64_t>(v0 + int64_t(rect.width) * 10000 / view.zoom() + 1, INT32_MAX));
    if (frame < v0 || frame > v1)
        return;
    const int64_t l = view.pixelOf(frame), r = view.pixelOf(int64_t(frame) + 1);
    // The guide stands in the middle of the frame's pixels: a frame from 40 to 50 puts it at 45.
    const int x = int(l + (r - l) / 2);
    if (x < 0 || x >= rect.width)
        return;
    stripPosition[0] = rect.x;
    stripPosition[1] = rect.y;
    strip.pushImage(stripPosition, *this, x, 0, 1, rect.height);
    stripSaved = true;
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                                             visibleRect.y + visibleRect.height, true);
    originX = rect.x;
    originY = rect.y;
    drawLine(x, 1, x, rect.height, (*colorBrushList)[Brushes::GuideLine], 1, nullptr);
}

} // namespace Component
