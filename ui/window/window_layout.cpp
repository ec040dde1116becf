// The panels' placement: fractions of the panel area turned into the five
// docking areas (WindowService's part of the panels).
#include "ui/window/window_client.h"
#include "ui/window/window_service.h"

#include <algorithm>

namespace Window {

namespace {
using Bounds = WindowService::Bounds;

// Panels of the left and right areas are stacked from top to bottom; those of the other areas
// stand side by side.
bool vertical(int area)
{
    return area == WindowClient::AreaLeft || area == WindowClient::AreaRight;
}

// Zero extent in one direction is enough to count as empty.
bool emptyBounds(const Bounds& b)
{
    return b.right <= b.left || b.bottom <= b.top;
}

// Scales the span from start to end toward the anchor by k; nothing unless k > 0.
void scaleToward(float& start, float& end, float anchor, float k)
{
    // With span 0.2 to 0.6, anchor 1 and k 0.75 the result is 0.4 to 0.7: the size shrinks from
    // 0.4 to 0.3 and the gap to the anchor from 0.4 to 0.3. A k of zero or less would collapse or
    // mirror the span.
    if (k <= 0)
        return;
    start = (start - anchor) * k + anchor;
    end = (end - anchor) * k + anchor;
}

// Centre ordering, extents at least 0.001, placed without gaps in the area.
void distributeArea(const std::vector<WindowClient*>& panels, const Bounds& r)
{
    if (panels.empty())
        return;
    // The first panel decides the axis for the whole list, so the panels must share one area.
    const bool axisVertical = vertical(panels.front()->area);
    std::vector<WindowClient*> sorted = panels;
    std::stable_sort(sorted.begin(), sorted.end(), [axisVertical](const WindowClient* a, const WindowClient* b) {
        // The sum of both edges is twice the centre, which orders the same way. The stable sort
        // leaves panels with equal centres in their given order.
        return axisVertical ? a->top + a->bottom < b->top + b->bottom : a->left + a->right < b->left + b->right;
    });
    float sum = 0;
    for (const WindowClient* p : sorted)
        sum += std::max(axisVertical ? p->bottom - p->top : p->right - p->left, 0.001f);
    const double start = axisVertical ? r.top : r.left;
    const double extent = axisVertical ? r.bottom - r.top : r.right - r.left;
    float t = 0;
    for (WindowClient* p : sorted) {
        const float size = std::max(axisVertical ? p->bottom - p->top : p->right - p->left, 0.001f);
        // Sizes count only in proportion: 0.3 and 0.1 in a box from 0 to 1 give 0 to 0.75 and 0.75
        // to 1. One panel's end and the next one's start come from the same t, so no gap can open
        // between them.
        const float from = float(start + double(t) * extent / sum);
        t += size;
        const float to = float(start + double(t) * extent / sum);
        if (axisVertical) {
            p->left = r.left;
            p->right = r.right;
            p->top = from;
            p->bottom = to;
        } else {
            p->top = r.top;
            p->bottom = r.bottom;
            p->left = from;
            p->right = to;
        }
    }
}
} // namespace

std::vector<WindowClient*> WindowService::getAreaClients(int a) const
{
    std::vector<WindowClient*> list;
    // Hidden panels are left out here, so the layout passes over them and they keep their
    // fractions for when they are shown.
    for (WindowClient* c : clients)
        if (c->isVisible() && c->area == a)
            list.push_back(c);
    return list;
}

std::vector<WindowClient*> WindowService::getSortedAreaClients(int a) const
{
    std::vector<WindowClient*> list = getAreaClients(a);
    // Sorted by the starting edge; moveClientUp and moveClientDown take their neighbours from this
    // order.
    std::stable_sort(list.begin(), list.end(), [a](const WindowClient* p, const WindowClient* q) {
        return vertical(a) ? p->top < q->top : p->left < q->left;
    });
    return list;
}

WindowService::Bounds WindowService::getClientBounds(const std::function<bool(const WindowClient&)>& predicate) const
{
    Bounds b;
    bool any = false;
    for (const WindowClient* c : clients) {
        if (!c->isVisible() || !predicate(*c))
            continue;
        // The first match seeds the bounds, so the default values never widen the union. No match
        // and a union without extent both return a default Bounds.
        if (!any) {
            b = {c->left, c->top, c->right, c->bottom};
            any = true;
            continue;
        }
        b.left = std::min(b.left, c->left);
        b.top = std::min(b.top, c->top);
        b.right = std::max(b.right, c->right);
        b.bottom = std::max(b.bottom, c->bottom);
    }
    return any && !emptyBounds(b) ? b : Bounds{};
}

void WindowService::layoutClients()
{
    for (WindowClient* c : clients) {
        // Hidden panels are held to the range as well. A start stays below 1 and an end never lies
        // before its start; a size of zero may remain, and distributeArea raises it to 0.001.
        c->left = std::clamp(c->left, 0.0f, 0.999f);
        c->top = std::clamp(c->top, 0.0f, 0.999f);
        c->right = c->right > 1 ? 1.0f : std::max(c->right, c->left);
        c->bottom = c->bottom > 1 ? 1.0f : std::max(c->bottom, c->top);
    }
    Bounds r{0, 0, 1, 1};
    // The areas are cut in index order from r, the part not yet given away, so an earlier area
    // spans the full remaining side and a later one gets what is left.
    for (int a = 0; a < 5; ++a) {
        const std::vector<WindowClient*> panels = getAreaClients(a);
        if (panels.empty())
            continue;
        Bounds area = getClientBounds([a](const WindowClient& c) { return c.area == a; });
        if (emptyBounds(area))
            area = {0, 0, 0.001f, 0.001f};
        // Panels of later areas still hold their old fractions at this point, so the two extents
        // compared below are on the same scale.
        const Bounds later = getClientBounds([a](const WindowClient& c) { return c.area > a; });
        // The centre matches neither branch below: it gets all of r and takes nothing away from
        // it.
        Bounds box = r;
        if (a == WindowClient::AreaLeft || a == WindowClient::AreaRight) {
            const double wA = std::max(area.right - area.left, 0.0f), wL = std::max(later.right - later.left, 0.0f);
            if (a == WindowClient::AreaLeft) {
                // With a left area 0.2 wide and later ones spanning 0.6, the edge is 0.2 / 0.8 =
                // 0.25 of the remaining width. Without later width the area takes everything that
                // remains.
                const float edge = wL > 0 ? float(r.left + (double(r.right) - r.left) * wA / (wL + wA)) : r.right;
                box = {r.left, r.top, edge, r.bottom};
                r.left = edge;
            } else {
                const float edge = wL > 0 ? float(r.right - (double(r.right) - r.left) * wA / (wL + wA)) : r.left;
                box = {edge, r.top, r.right, r.bottom};
                r.right = edge;
            }
        } else if (a == WindowClient::AreaTop || a == WindowClient::AreaBottom) {
            const double hA = std::max(area.bottom - area.top, 0.0f), hL = std::max(later.bottom - later.top, 0.0f);
            if (a == WindowClient::AreaTop) {
                const float edge = hL > 0 ? float(r.top + (double(r.bottom) - r.top) * hA / (hL + hA)) : r.bottom;
                box = {r.left, r.top, r.right, edge};
                r.top = edge;
            } else {
                const float edge = hL > 0 ? float(r.bottom - (double(r.bottom) - r.top) * hA / (hL + hA)) : r.top;
                box = {r.left, edge, r.right, r.bottom};
                r.bottom = edge;
            }
        }
        distributeArea(panels, box);
    }
}

// Only moves fractions to open a gap; closing the rest up is the work of layoutClients. The panel
// should still be hidden, since a visible one would be counted among its area's panels and scaled
// with them.
void WindowService::makeRoomForClient(WindowClient* p)
{
    const std::vector<WindowClient*> panels = getAreaClients(p->area);
    if (!panels.empty()) {
        const bool axisVertical = vertical(p->area);
        const Bounds b = getClientBounds([p](const WindowClient& c) { return c.area == p->area; });
        if (axisVertical) {
            p->left = b.left;
            p->right = b.right;
        } else {
            p->top = b.top;
            p->bottom = b.bottom;
        }
        const float g = axisVertical ? b.top : b.left, h = axisVertical ? b.bottom : b.right;
        const float l = std::max(h - g, 0.001f);
        // The share left to the others: an area 0.6 long and a panel of 0.15 give k 0.75. A panel
        // as long as the area or longer leaves no share, and the others stay as they are.
        const float k = (l - std::max(axisVertical ? p->bottom - p->top : p->right - p->left, 0.001f)) / l;
        if (k <= 0)
            return;
        const float pCentre = axisVertical ? p->top + p->bottom : p->left + p->right;
        for (WindowClient* q : panels) {
            float& start = axisVertical ? q->top : q->left;
            float& end = axisVertical ? q->bottom : q->right;
            // Panels before the new one shrink toward the area's start, the rest toward its end.
            // With 0 to 0.5 and 0.5 to 1 and a panel at 0.4 to 0.6, k is 0.8 and they become 0 to
            // 0.4 and 0.6 to 1, which frees exactly the panel's place.
            scaleToward(start, end, pCentre > start + end ? g : h, k);
        }
        return;
    }
    if (p->area == WindowClient::AreaCenter) {
        // The centre takes what the other areas leave. A panel shown into an
        // empty centre keeps to the columns between the left and right areas:
        // spanning them it would count as width laid out after them and
        // narrow both. Its rows it shares with the top and bottom areas.
        const Bounds l = getClientBounds([](const WindowClient& c) { return c.area == WindowClient::AreaLeft; });
        const Bounds r = getClientBounds([](const WindowClient& c) { return c.area == WindowClient::AreaRight; });
        const float from = emptyBounds(l) ? 0.0f : l.right, to = emptyBounds(r) ? 1.0f : r.left;
        if (to > from) {
            p->left = std::max(p->left, from);
            p->right = std::min(p->right, to);
            // The panel lay wholly outside the free columns, so it takes all of them.
            if (p->right <= p->left) {
                p->left = from;
                p->right = to;
            }
        }
        return;
    }
    // The area is empty, so all other visible panels give way. For the left area and dx 0.2, a
    // span of 0 to 1 becomes 0.2 to 1.
    const float dx = std::max(p->right - p->left, 0.001f), dy = std::max(p->bottom - p->top, 0.001f);
    for (WindowClient* q : clients) {
        if (!q->isVisible() || q == p)
            continue;
        // Away from the area's side: toward the far edge (1) for the left and top areas.
        switch (p->area) {
        case WindowClient::AreaLeft: scaleToward(q->left, q->right, 1, 1 - dx); break;
        case WindowClient::AreaRight: scaleToward(q->left, q->right, 0, 1 - dx); break;
        case WindowClient::AreaTop: scaleToward(q->top, q->bottom, 1, 1 - dy); break;
        case WindowClient::AreaBottom: scaleToward(q->top, q->bottom, 0, 1 - dy); break;
        default: break;
        }
    }
}

void WindowService::releaseRoomOfClient(WindowClient* p)
{
    if (p->area != WindowClient::AreaCenter)
        return;
    // The comparison with p makes this work whether the panel is still visible or already hidden.
    for (const WindowClient* c : getAreaClients(WindowClient::AreaCenter))
        if (c != p)
            return;
    // Alone in the centre, the panel's rows lie between the top and bottom
    // areas: the bottom area (the one a shown centre panel shares its rows
    // with first) takes them back, else the top area.
    const std::vector<WindowClient*> below = getAreaClients(WindowClient::AreaBottom);
    if (!below.empty()) {
        // min lets the panels only grow: one from 0.7 to 1 under a centre panel from 0.2 to 0.7
        // becomes 0.2 to 1.
        for (WindowClient* c : below)
            c->top = std::min(c->top, p->top);
        return;
    }
    for (WindowClient* c : getAreaClients(WindowClient::AreaTop))
        c->bottom = std::max(c->bottom, p->bottom);
}

void WindowService::moveClientToFirst(WindowClient* p)
{
    const std::vector<WindowClient*> panels = getAreaClients(p->area);
    if (panels.size() >= 2) {
        const Bounds b = getClientBounds([p](const WindowClient& c) { return c.area == p->area; });
        const float pw = p->right - p->left, ph = p->bottom - p->top;
        for (WindowClient* q : panels) {
            if (q == p)
                continue;
            // Panels side by side share top and bottom, and stacked ones left and right, so after
            // a layout only one of the two tests applies. With spans 0 to 0.3, 0.3 to 0.5 and p at
            // 0.5 to 1, the first two move to 0.5 to 0.8 and 0.8 to 1, and p goes to 0 to 0.5.
            if (q->left < p->left) {
                q->left += pw;
                q->right += pw;
            }
            if (q->top < p->top) {
                q->top += ph;
                q->bottom += ph;
            }
        }
        p->left = b.left;
        p->right = b.left + pw;
        p->top = b.top;
        p->bottom = b.top + ph;
        layoutClients();
    }
    updateWindowLayout();
}

void WindowService::moveClientToLast(WindowClient* p)
{
    const std::vector<WindowClient*> panels = getAreaClients(p->area);
    if (panels.size() >= 2) {
        const Bounds b = getClientBounds([p](const WindowClient& c) { return c.area == p->area; });
        const float pw = p->right - p->left, ph = p->bottom - p->top;
        for (WindowClient* q : panels) {
            if (q == p)
                continue;
            // Mirrors moveClientToFirst: the panels ending after p move back by its size, which
            // frees the far end for it.
            if (q->right > p->right) {
                q->left -= pw;
                q->right -= pw;
            }
            if (q->bottom > p->bottom) {
                q->top -= ph;
                q->bottom -= ph;
            }
        }
        p->right = b.right;
        p->left = b.right - pw;
        p->bottom = b.bottom;
        p->top = b.bottom - ph;
        layoutClients();
    }
    updateWindowLayout();
}

void WindowService::moveClientUp(WindowClient* p)
{
    const std::vector<WindowClient*> order = getSortedAreaClients(p->area);
    auto at = std::find(order.begin(), order.end(), p);
    // A hidden panel is not in the list and the first has none before it, so at - 1 is read only
    // where it exists.
    if (at != order.end() && at != order.begin()) {
        p->swapPlacement(**(at - 1));
        layoutClients();
    }
    updateWindowLayout();
}

void WindowService::moveClientDown(WindowClient* p)
{
    const std::vector<WindowClient*> order = getSortedAreaClients(p->area);
    auto at = std::find(order.begin(), order.end(), p);
    // The last panel has no successor; like a hidden one it only gets the window update below.
    if (at != order.end() && at + 1 != order.end()) {
        p->swapPlacement(**(at + 1));
        layoutClients();
    }
    updateWindowLayout();
}

} // namespace Window
