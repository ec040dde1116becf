// The object shaders on small frames against the processor model of their
// rules: plain textured and coloured drawing with every blend mode, depth and
// the one-layer transparency buffer, normals, the light pass, texture
// footprints, and the single-pixel compute shaders.
#include "tests/media/object_fixture.h"

#include "media/shader_list.h"
#include "media/state_list.h"

#include <cmath>

using namespace Media;
using TestKit::FrameModel;
using TestKit::Picture;
using TestKit::Pixel;

namespace {

// Frame size for the helper and most tests. Pixel (x, y) of a picture lies at y * W + x.
constexpr int W = 16, H = 16;

class ObjectShaderTest : public TestKit::ObjectFixture {
protected:
    // The list drawn over the background with the pixel shader in place of
    // its own, from the picture through the linear sampler with a transparent
    // border, the frame copy read as the frame: the frame.
    Picture drawWithShader(PixelShader& shader, const Picture& background, VertexListQuadPosUv& list,
                           const ObjectConstant& constants, ResourceBuffer* picture, ResourceBuffer* frameCopy)
    {
        // Each call starts from a fresh frame, so results of different shaders can be compared
        // without one draw blending over another.
        auto frame = makeFrame(W, H, background);
        ObjectDraw::setTarget(*frame, ObjectDraw::Companions::None);
        ObjectDraw::setConstants(constants);
        ObjectDraw::setSources(picture, samplers->get(0), frameCopy); // linear, transparent border
        d3d->bindRasterizerState(rasterizers->get(0));
        d3d->bindBlendState(blends->get(0), nullptr);
        list.setShader();
        // Has to follow setShader, which binds the list's own pixel shader and would otherwise
        // replace this one.
        d3d->bindPixelShader(shader);
        list.draw();
        ObjectDraw::clear();
        return readFrame(*frame);
    }
};

// The right and bottom edges are excluded, as in the model's loops. A quad with these corners
// covers the same pixels, because pixel centres lie at half coordinates: from 2 to 14 it covers x
// = 2 to 13, twelve pixels.
struct Rect {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A quad over the rectangle in pixel coordinates (corners top-left,
// top-right, bottom-right, bottom-left), texture coordinates 0..1.
void addQuad(VertexListQuadPosUv& list, const Rect& r, float z, float alpha)
{
    const float x0 = float(r.x0), y0 = float(r.y0), x1 = float(r.x1), y1 = float(r.y1);
    list.vertices.push_back({x0, y0, z, 0, 0, alpha, 0});
    list.vertices.push_back({x1, y0, z, 1, 0, alpha, 0});
    list.vertices.push_back({x1, y1, z, 1, 1, alpha, 0});
    list.vertices.push_back({x0, y1, z, 0, 1, alpha, 0});
}

// A quad of one straight colour.
template <class List>
void addColorQuad(List& list, const Rect& r, float z, const Pixel& c)
{
    const float x0 = float(r.x0), y0 = float(r.y0), x1 = float(r.x1), y1 = float(r.y1);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    // Same corner order as addQuad. The turning sense decides between front and back face, so the
    // order must not be changed for one of them alone.
    for (int k = 0; k < 4; ++k) {
        // Value-initialised, so fields of the vertex type that are not set below are zero.
        typename decltype(list.vertices)::value_type v{};
        v.x = xs[k], v.y = ys[k], v.z = z;
        v.r = c[0], v.g = c[1], v.b = c[2], v.a = c[3];
        list.vertices.push_back(v);
    }
}

// The colour as the model takes it: straight colours go into the vertices, and this repeats the
// multiplication the shader has to do. For {0.9, 0.3, 0.6, 0.7} and an alpha of 0.75 the result is
// {0.4725, 0.1575, 0.315, 0.525}.
Pixel premultiplied(const Pixel& c, float alpha)
{
    return {c[0] * c[3] * alpha, c[1] * c[3] * alpha, c[2] * c[3] * alpha, c[3] * alpha};
}

} // namespace

TEST_F(ObjectShaderTest, PlainPathsDrawEveryBlendModeOverTheFrame)
{
    const Picture background = fixture(W, H, 5);
    const Picture texels = fixture(12, 10, 21);
    auto picture = upload(texels, 12, 10);
    // 12 by 10 pixels, the size of the texture, so the model can take texel (x - 2, y - 3) for
    // pixel (x, y) without any filtering.
    const Rect r{2, 3, 14, 13};
    const Pixel color = {0.9f, 0.3f, 0.6f, 0.7f};
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23})
        for (bool textured : {true, false}) {
            SCOPED_TRACE(testing::Message() << "blend " << mode << (textured ? " textured" : " coloured"));
            auto frame = makeFrame(W, H, background);
            // Taken before the draw, so it holds the background. Modes other than 0 read their
            // destination from it, since the frame itself is being written; the model gets the
            // same background as its frameCopy.
            auto frameCopy = frame->createResourceBuffer(true);
            ObjectConstant constants = pixelProjection(W, H);
            constants.alpha = 0.75f;
            constants.blend = mode;
            FrameModel model(W, H, background);
            if (textured) {
                VertexListQuadPosUv list;
                // The vertex alpha of 0.8 and the constant alpha of 0.75 multiply to the fade of
                // 0.6 that the model is given.
                addQuad(list, r, 0.5f, 0.8f);
                drawObject(*frame, list, ObjectDraw::Companions::None, constants, picture.get(), frameCopy.get());
                for (int y = r.y0; y < r.y1; ++y)
                    for (int x = r.x0; x < r.x1; ++x)
                        model.fragment(size_t(y) * W + x, texels[size_t(y - r.y0) * 12 + (x - r.x0)], 0.75f * 0.8f,
                                       mode, background, false, 0);
            } else {
                VertexListQuadPosColor list;
                addColorQuad(list, r, 0.5f, color);
                // Without a texture the constant alpha is already part of the premultiplied
                // colour, so the model's fade is 1. Passing 0.75 there as well would apply it
                // twice.
                drawObject(*frame, list, ObjectDraw::Companions::None, constants, nullptr, frameCopy.get());
                for (int y = r.y0; y < r.y1; ++y)
                    for (int x = r.x0; x < r.x1; ++x)
                        model.fragment(size_t(y) * W + x, premultiplied(color, 0.75f), 1.0f, mode, background, false, 0);
            }
            EXPECT_TRUE(TestKit::nearPicture(readFrame(*frame), model.frame, W, 4e-3f));
        }
}

TEST_F(ObjectShaderTest, DepthAndTransparencyFollowTheirRulesInDrawOrder)
{
    struct Quad {
        Rect r;
        float depth;
        Pixel color; // straight
    };
    struct Scenario {
        const char* name;
        std::vector<Quad> quads; // one list, drawn in this order
    };
    const Pixel red = {1, 0.2f, 0.1f, 1}, blue = {0.1f, 0.3f, 1, 1};
    const Pixel glassA = {0.2f, 0.9f, 0.4f, 0.5f}, glassB = {0.8f, 0.7f, 0.1f, 0.4f};
    const Rect left{1, 2, 11, 12}, right{5, 4, 15, 14};
    // Following the model, k = stored depth - z + 0.5 decides the outcome. At equal depths k is
    // 0.5 and the second colour goes over the first at half strength; 100.3 behind 100 gives 0.2;
    // 200 behind 100 gives -99.5 and draws nothing. From k = 1 on, an opaque fragment stores its
    // depth, while a translucent one goes to the layer. The empty frame's depth of 1e10 lets
    // everything through.
    const std::vector<Scenario> scenarios = {
        {"opaque on the empty frame, then at the same depth", {{left, 100, red}, {right, 100, blue}}},
        {"opaque behind opaque is hidden", {{left, 100, red}, {right, 200, blue}}},
        {"within half a unit: a soft edge", {{left, 100, red}, {right, 100.3f, blue}}},
        {"translucent near, then far", {{left, 100, glassA}, {right, 150, glassB}}},
        {"translucent far, then near", {{right, 150, glassB}, {left, 100, glassA}}},
        {"translucent at equal depths", {{left, 120, glassA}, {right, 120, glassB}}},
        {"opaque in front clears the layer", {{left, 150, glassA}, {right, 100, blue}}},
        {"opaque behind keeps the layer", {{left, 100, glassA}, {right, 150, blue}}},
        {"translucent behind opaque is hidden", {{left, 100, red}, {right, 150, glassB}, {right, 90, glassA}}},
    };
    const Picture background(W * H, Pixel{0.05f, 0.1f, 0.15f, 1});
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        std::string first;
        // The second run exists only for the byte comparison at the end, which shows results that
        // depend on timing or on stale buffers.
        for (int run = 0; run < 2; ++run) {
            auto frame = makeFrame(W, H, background);
            VertexListQuadPosColor list;
            FrameModel model(W, H, background);
            for (const Quad& q : s.quads) {
                // All quads collect in one list that is drawn once after this loop, so the order
                // under test is that of primitives within a single draw. The model takes its
                // fragments in the same order.
                addColorQuad(list, q.r, depthZ(q.depth), q.color);
                // Goes through the vertex z and back instead of using q.depth, so the model's
                // depth carries the rounding of that round trip.
                const float z = 51.2f / depthZ(q.depth);
                for (int y = q.r.y0; y < q.r.y1; ++y)
                    for (int x = q.r.x0; x < q.r.x1; ++x)
                        model.fragment(size_t(y) * W + x, premultiplied(q.color, 1), 1, 0, background, true, z);
            }
            drawObject(*frame, list, ObjectDraw::Companions::Depth, pixelProjection(W, H));
            // Depths and layer are compared before the resolve, which then puts the layer over the
            // frame where it lies in front of the stored surface. A wrong layer is thus told apart
            // from a wrong resolve.
            EXPECT_TRUE(TestKit::nearFloats(readFloats(frame->getDepthBuffer()), model.depth));
            EXPECT_TRUE(TestKit::nearFloats(readFloats(frame->getTransparentDepthBuffer()), model.layerDepth));
            EXPECT_TRUE(TestKit::nearPicture(download(frame->getTransparentBuffer()), model.layer, W, 4e-3f));
            ObjectDraw::resolveTransparency(*frame);
            model.resolve();
            EXPECT_TRUE(TestKit::nearPicture(readFrame(*frame), model.frame, W, 4e-3f));
            // The same scene twice gives the same bytes.
            std::string bytes = snapshot(*frame);
            // A plain comparison inside EXPECT_TRUE keeps the raw bytes of all buffers out of the
            // failure message.
            if (run == 0)
                first = bytes;
            else
                EXPECT_TRUE(bytes == first);
        }
    }
}

TEST_F(ObjectShaderTest, TexturedDepthBlendsWithTheLayerItSees)
{
    // A textured object with every alpha (opaque, translucent, empty texels)
    // behind a translucent layer, drawn with a blend mode that reads the frame.
    const Picture background = fixture(W, H, 8);
    const Picture texels = fixture(10, 10, 33);
    auto picture = upload(texels, 10, 10);
    auto frame = makeFrame(W, H, background);
    // Copied before the glass is drawn. The glass goes into the transparent buffer rather than the
    // frame, so a blend mode sees it only by putting the layer over this copy itself.
    auto frameCopy = frame->createResourceBuffer(true);
    FrameModel model(W, H, background);
    // The rectangles share the pixels from 4 to 8 on both axes, which leaves parts with glass
    // alone, object alone and both.
    const Rect glass{0, 0, 9, 9}, object{4, 4, 14, 14};
    const Pixel glassColor = {0.3f, 0.6f, 0.9f, 0.5f};

    VertexListQuadPosColor layer;
    addColorQuad(layer, glass, depthZ(100), glassColor);
    drawObject(*frame, layer, ObjectDraw::Companions::Depth, pixelProjection(W, H));
    for (int y = glass.y0; y < glass.y1; ++y)
        for (int x = glass.x0; x < glass.x1; ++x)
            model.fragment(size_t(y) * W + x, premultiplied(glassColor, 1), 1, 0, background, true, 51.2f / depthZ(100));

    // Both draws go to the same frame and model, so the second meets the layer the first left
    // behind. In mode 0 the alpha of 0.9 keeps even opaque texels below the 0.99 limit, so that
    // draw reaches the layer and never the depth buffer. Mode 3 at depth 60 then blends with the
    // layer over the frame copy.
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        ObjectConstant constants = pixelProjection(W, H);
        constants.alpha = 0.9f;
        constants.blend = mode;
        VertexListQuadPosUv list;
        const float depth = mode == 0 ? 200.0f : 60.0f; // behind the layer, then in front of everything
        addQuad(list, object, depthZ(depth), 1.0f);
        drawObject(*frame, list, ObjectDraw::Companions::Depth, constants, picture.get(), frameCopy.get());
        for (int y = object.y0; y < object.y1; ++y)
            for (int x = object.x0; x < object.x1; ++x)
                model.fragment(size_t(y) * W + x, texels[size_t(y - object.y0) * 10 + (x - object.x0)], 0.9f, mode,
                               background, true, 51.2f / depthZ(depth));
    }
    // There is no resolve in this test: the frame must hold only what fragments wrote to it
    // directly.
    EXPECT_TRUE(TestKit::nearFloats(readFloats(frame->getDepthBuffer()), model.depth));
    EXPECT_TRUE(TestKit::nearPicture(download(frame->getTransparentBuffer()), model.layer, W, 4e-3f));
    EXPECT_TRUE(TestKit::nearPicture(readFrame(*frame), model.frame, W, 4e-3f));
}

TEST_F(ObjectShaderTest, NormalsFollowTheFaceAndTheVisibleLayer)
{
    // Stored normals, turned by normalWorld; the back face stores the negated
    // normal; a translucent fragment stores its normal where its share dominates.
    const Picture background(W * H, Pixel{0, 0, 0, 1});
    auto frame = makeFrame(W, H, background);
    FrameModel model(W, H, background);
    ObjectConstant constants = pixelProjection(W, H);
    // A quarter turn about z: (x, y, z) -> (-y, x, z).
    std::memset(constants.normalWorld, 0, sizeof(constants.normalWorld));
    // Applied to the normal alone; positions go through the projection, so the quads stay where
    // their rectangles say.
    constants.normalWorld[0][1] = -1;
    constants.normalWorld[1][0] = 1;
    constants.normalWorld[2][2] = 1;
    // Ends up as the fourth value of a stored normal. An empty pixel has -1 there, so a value of
    // zero or more also marks a surface.
    constants.shine = 0.25f;

    struct Quad {
        Rect r;
        float depth;
        Pixel color;
        float normal[3];
        bool mirrored; // corners in the other turning sense: a back face
    };
    // The first normal has length 2 and must be stored with length 1. Where the two translucent
    // quads overlap, the nearer has 0.7 of the layer and the farther adds 0.3 * 0.2 = 0.06, so the
    // nearer one's normal stays; where the farther quad is alone it stores its own. The last quad
    // is opaque and in front, so it sets the layer's normal back to empty.
    const std::vector<Quad> quads = {
        {{0, 0, 8, 8}, 100, {1, 0, 0, 1}, {0, 0, -2}, false},
        {{8, 0, 16, 8}, 100, {0, 1, 0, 1}, {0.6f, 0, -0.8f}, true},
        {{2, 6, 12, 14}, 80, {0, 0, 1, 0.7f}, {1, 0, 0}, false},   // translucent, in front
        {{6, 8, 16, 16}, 90, {1, 1, 0, 0.2f}, {0, 1, 0}, false},   // translucent, behind the one above
        {{10, 10, 14, 16}, 70, {1, 1, 1, 1}, {0, 0, -1}, false},   // opaque, clears the layer
    };
    VertexListQuadPosColorNorm list;
    for (const Quad& q : quads) {
        const float x0 = float(q.r.x0), y0 = float(q.r.y0), x1 = float(q.r.x1), y1 = float(q.r.y1);
        float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        if (q.mirrored) {
            // Swapping left and right in both edges reverses the turning sense but covers the same
            // pixels.
            std::swap(xs[0], xs[1]);
            std::swap(xs[2], xs[3]);
        }
        for (int k = 0; k < 4; ++k)
            list.vertices.push_back({xs[k], ys[k], depthZ(q.depth), q.normal[0], q.normal[1], q.normal[2], q.color[0],
                                     q.color[1], q.color[2], q.color[3]});
        float l = std::sqrt(q.normal[0] * q.normal[0] + q.normal[1] * q.normal[1] + q.normal[2] * q.normal[2]);
        float sign = q.mirrored ? -1.0f : 1.0f;
        // Turn, unit length and face sign in one step. The mirrored quad's (0.6, 0, -0.8) turns
        // into (0, 0.6, -0.8) and is stored negated as (0, -0.6, 0.8).
        Pixel n = {sign * -q.normal[1] / l, sign * q.normal[0] / l, sign * q.normal[2] / l, 0.25f};
        for (int y = q.r.y0; y < q.r.y1; ++y)
            for (int x = q.r.x0; x < q.r.x1; ++x)
                model.fragment(size_t(y) * W + x, premultiplied(q.color, 1), 1, 0, background, true,
                               51.2f / depthZ(q.depth), &n);
    }
    drawObject(*frame, list, ObjectDraw::Companions::DepthNormal, constants);
    EXPECT_TRUE(TestKit::nearPicture(download(frame->getNormalBuffer()), model.normal, W, 2e-3f));
    EXPECT_TRUE(TestKit::nearPicture(download(frame->getNormalTransparentBuffer()), model.layerNormal, W, 2e-3f));
    EXPECT_TRUE(TestKit::nearPicture(readFrame(*frame), model.frame, W, 4e-3f));

    // Normals computed for a list without them: a flat quad faces -z.
    auto flat = makeFrame(4, 4, Picture(16, Pixel{0, 0, 0, 1}));
    VertexListQuadPosUv plain;
    plain.vertices = {{0, 0, depthZ(100), 0, 0, 1, 0}, {4, 0, depthZ(100), 1, 0, 1, 0},
                      {4, 4, depthZ(100), 1, 1, 1, 0}, {0, 4, depthZ(100), 0, 1, 1, 0}};
    auto white = upload(Picture(16, Pixel{1, 1, 1, 1}), 4, 4);
    drawObject(*flat, plain, ObjectDraw::Companions::DepthNormal, pixelProjection(4, 4), white.get());
    // Pixel (1, 1) of the 4 by 4 frame, away from the edges. The fourth value is 0 because no
    // shine was set.
    EXPECT_EQ(download(flat->getNormalBuffer())[5], (Pixel{0, 0, -1, 0}));
}

TEST_F(ObjectShaderTest, LightPassShadesFromTheNormalBuffer)
{
    const int w = 8, h = 6;
    auto frame = makeFrame(w, h, Picture(w * h, Pixel{0.5f, 0.5f, 0.5f, 1}));
    // Normals of every kind: none (w -1), zero, tilted, with shine 0 and 1.
    Picture normals(w * h);
    for (int i = 0; i < w * h; ++i) {
        float a = i * 0.37f;
        normals[i] = {std::sin(a) * 0.6f, std::cos(a * 1.3f) * 0.5f, -1.0f, TestKit::toHalf((i % 5) * 0.25f)};
        // Pixels 3, 10, 17 and so on get no surface. The block for pixel 10 must come after this
        // one: it turns that pixel back into a surface, with a normal of length zero.
        if (i % 7 == 3)
            normals[i][3] = -1;
        if (i == 10)
            normals[i] = {0, 0, 0, 0.5f};
    }
    auto staged = upload(normals, w, h);
    frame->getNormalBuffer().copyRegion(*staged, 0, 0, w, h);
    // Read back so that the expected values are worked out from the normals as the buffer stores
    // them, not from the unrounded ones.
    normals = download(frame->getNormalBuffer());
    // Packs a light into the 32-byte record the frame keeps, with the direction brought to unit
    // length. The shading below uses that direction as it stands, without normalising or negating
    // it.
    auto light = [](int32_t type, std::array<float, 3> dir, std::array<float, 4> color) {
        std::array<uint8_t, 32> r{};
        LightSource s;
        s.type = type;
        float l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (int i = 0; i < 3; ++i)
            s.direction[i] = dir[i] / l;
        std::memcpy(s.color, color.data(), 16);
        std::memcpy(r.data(), &s, 32);
        return r;
    };
    // The light of type 0 must be skipped; with a colour of 9 it would be far outside the
    // tolerance if it were counted.
    frame->getLights() = {light(1, {0.3f, -0.5f, -1}, {1, 0.9f, 0.8f, 1}), light(0, {0, 0, -1}, {9, 9, 9, 9}),
                     light(1, {-0.7f, 0.2f, -0.4f}, {0.2f, 0.3f, 0.6f, 0.5f})};
    const float ambient[3] = {0.1f, 0.05f, 0.02f};
    // View directions varying linearly over the frame.
    const float v0[3] = {0.2f, -0.1f, -1}, du[3] = {-0.4f, 0, 0.1f}, dv[3] = {0, 0.3f, 0};
    // Corners in the order top left, top right, bottom right, bottom left. The third is the sum of
    // both steps, which keeps the direction linear over the whole frame, so the result does not
    // depend on how the quad is split into triangles.
    float view[4][3];
    for (int c = 0; c < 3; ++c) {
        view[0][c] = v0[c];
        view[1][c] = v0[c] + du[c];
        view[2][c] = v0[c] + du[c] + dv[c];
        view[3][c] = v0[c] + dv[c];
    }
    ObjectDraw::drawLight(*frame, ambient, view, nullptr);

    auto unit = [](std::array<double, 3> v) {
        double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector stays zero instead of dividing by zero. Pixel 10 needs this: its products
        // with view and light are then 0, no light adds anything, and only the ambient colour
        // remains.
        return l > 0 ? std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l} : std::array<double, 3>{0, 0, 0};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    auto sat = [](double v) { return std::clamp(v, 0.0, 1.0); };
    Picture want(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const Pixel& n = normals[i];
            if (n[3] < 0) {
                want[i] = {0.5f, 0.5f, 0.5f, 1}; // no surface: the frame stays
                continue;
            }
            // Pixel centres, where the interpolated view direction is evaluated: x = 0 of 8 gives
            // u = 0.0625.
            double u = (x + 0.5) / w, v = (y + 0.5) / h;
            auto N = unit({n[0], n[1], n[2]});
            auto V = unit({v0[0] + u * du[0] + v * dv[0], v0[1] + u * du[1] + v * dv[1], v0[2] + u * du[2] + v * dv[2]});
            // Shine becomes roughness, which is squared twice: a shine of 0.5 gives r = 0.5, a =
            // 0.25, a2 = 0.0625 and k = 0.9375. A shine of 1 gives a2 = 0, the case the lower
            // limit in D is there for.
            double r = 1 - n[3], a = r * r, a2 = a * a, k = 1 - a2;
            double NdotV = sat(dot(N, V)), gv = std::sqrt(NdotV * NdotV * k + a2);
            // Ambient light enters the colour once, whatever the normal, and adds nothing to
            // alpha.
            double acc[4] = {ambient[0], ambient[1], ambient[2], 0};
            for (const auto& record : frame->getLights()) {
                LightSource s;
                std::memcpy(&s, record.data(), 32);
                if (s.type != 1)
                    continue;
                std::array<double, 3> L = {s.direction[0], s.direction[1], s.direction[2]};
                auto Hv = unit({V[0] + L[0], V[1] + L[1], V[2] + L[2]});
                // Schlick's approximation: 0.04 when looking along the half vector, rising to 1 at
                // a grazing angle. What is not reflected, 1 - F, becomes the diffuse part below.
                double F = 0.04 + 0.96 * std::pow(1 - sat(dot(Hv, L)), 5);
                double NdotL = sat(dot(N, L)), NdotH = sat(dot(N, Hv));
                double q = NdotH * NdotH * (a2 - 1) + 1;
                // With a2 = 0 and the normal on the half vector, q is 0 as well; the limit turns 0
                // / 0 into 0.
                double D = a2 / std::max(q * q, 1e-12);
                double gl = std::sqrt(NdotL * NdotL * k + a2);
                // The small constant keeps the denominator above zero when both cosines are 0.
                double Vis = 0.5 / (NdotV * gl + NdotL * gv + 0.00001);
                for (int c = 0; c < 4; ++c)
                    acc[c] += (D * Vis * F + (1 - F)) * s.color[c] * NdotL;
            }
            // The sum replaces the grey that was there instead of blending with it, alpha
            // included. It is rounded to half precision as the frame stores it.
            want[i] = {TestKit::toHalf(float(acc[0])), TestKit::toHalf(float(acc[1])), TestKit::toHalf(float(acc[2])),
                       TestKit::toHalf(float(acc[3]))};
        }
    EXPECT_TRUE(TestKit::nearPicture(readFrame(*frame), want, w, 1e-2f));
}

TEST_F(ObjectShaderTest, TexturesAverageTheirFootprintWhenMinified)
{
    // Minified by 40, 2.5 and not at all: 16 x 16, 2 x 2 and 1 linear samples.
    struct Case {
        int textureSize;
        int n;
    };
    // Each texture is drawn onto 8 pixels, so the footprints are 320 / 8 = 40, 20 / 8 = 2.5 and 8
    // / 8 = 1 texels wide.
    for (const Case& c : {Case{320, 16}, Case{20, 2}, Case{8, 1}}) {
        SCOPED_TRACE(c.textureSize);
        const int ts = c.textureSize, q = 8;
        Picture texels = fixture(ts, ts, 77);
        auto picture = upload(texels, ts, ts);
        auto frame = makeFrame(q, q, Picture(q * q, Pixel{0, 0, 0, 0}));
        VertexListQuadPosUv list;
        addQuad(list, Rect{0, 0, q, q}, 0.5f, 1.0f);
        drawObject(*frame, list, ObjectDraw::Companions::None, pixelProjection(q, q), picture.get(), nullptr, 1);
        Picture want(q * q);
        // Texels per pixel along one axis; f / ts is therefore the width of one pixel in texture
        // coordinates, 1 / 8.
        const float f = float(ts) / q;
        for (int y = 0; y < q; ++y)
            for (int x = 0; x < q; ++x) {
                const float u = (x + 0.5f) / q, v = (y + 0.5f) / q;
                Pixel sum{};
                for (int j = 0; j < c.n; ++j)
                    for (int i = 0; i < c.n; ++i) {
                        // The footprint is cut into n equal parts and sampled at the middle of
                        // each. For 20 texels at x = 0, u is 0.0625 and the two samples lie at
                        // 0.03125 and 0.09375. A single sample stays at the pixel centre.
                        float su = c.n == 1 ? u : u - f / ts * 0.5f + (i + 0.5f) * f / ts / c.n;
                        float sv = c.n == 1 ? v : v - f / ts * 0.5f + (j + 0.5f) * f / ts / c.n;
                        Pixel s = Reference::sample(texels, ts, ts, su, sv, true, 3, 3);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += s[k] / float(c.n * c.n);
                    }
                // Rounded only once, after averaging, as the frame stores the finished pixel.
                want[size_t(y) * q + x] = FrameModel::half(sum);
            }
        EXPECT_TRUE(TestKit::nearPicture(readFrame(*frame), want, q, 1e-2f));
    }
}

// Blend mode 0's shaders (no frame read, no blend modes' code) draw the very
// pixels of the shaders that hold every mode: a half-transparent quad, faded,
// over a varied frame, minified so that every grid takes its samples.
TEST_F(ObjectShaderTest, ModeZeroShadersDrawThePixelsOfTheEveryModeShaders)
{
    // Hides the fixture's member of the same name within this test.
    Shader::ShaderList& shaders = *Shader::ShaderList::published();
    const Picture background = fixture(W, H, 5);
    const Picture texels = fixture(27, 23, 21);
    auto picture = upload(texels, 27, 23);
    auto frameCopy = makeFrame(W, H, background)->createResourceBuffer(true);
    ObjectConstant constants = pixelProjection(W, H);
    constants.alpha = 0.75f;
    constants.blend = 0;
    auto draw = [&](PixelShader& shader) {
        VertexListQuadPosUv list;
        // 13 by 11 pixels for 27 by 23 texels is a little over two texels per pixel on both axes.
        // The vertex alpha of 0.6 and the constant 0.75 fade the quad to 0.45.
        addQuad(list, Rect{1, 2, 14, 13}, 0.5f, 0.6f);
        return drawWithShader(shader, background, list, constants, picture.get(), frameCopy.get());
    };
    const std::pair<PixelShader*, PixelShader*> pairs[] = {
        {&shaders.objectShader, &shaders.objectOverShader},
        {&shaders.objectGridShaders[0], &shaders.objectOverGridShaders[0]},
        {&shaders.objectGridShaders[1], &shaders.objectOverGridShaders[1]},
        {&shaders.objectGridShaders[2], &shaders.objectOverGridShaders[2]},
        {&shaders.objectGridShaders[3], &shaders.objectOverGridShaders[3]},
        {&shaders.objectTapShader, &shaders.objectOverTapShader},
    };
    for (size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(i);
        const Picture every = draw(*pairs[i].first), over = draw(*pairs[i].second);
        // Rules out that both shaders drew nothing, in which case the comparison below would hold
        // without testing anything.
        EXPECT_NE(every, background);
        // Exact, with no tolerance: the shaders without the blend code must agree to the last bit.
        EXPECT_EQ(over, every);
    }
}

// The tap shaders draw the pixels of the grid shaders from the texels those
// reach (nine of the 2 x 2 grid, six of the 2 x 1 and 1 x 2 grids):
// unturned pictures whose footprint is 1.1 to 2 texels, at fractions of a
// pixel, some reaching past the frame and every one with edge pixels that
// sample the transparent border, in both blend mode 0 and the shaders that
// hold every mode.
TEST_F(ObjectShaderTest, TapShadersDrawThePixelsOfTheirGrids)
{
    Shader::ShaderList& shaders = *Shader::ShaderList::published();
    const Picture background = fixture(W, H, 9);
    auto frameCopy = makeFrame(W, H, background)->createResourceBuffer(true);
    struct Case {
        int tw, th;         // the texture
        float x0, y0, x1, y1; // the quad on the frame
    };
    // Footprints run from 17 / 15.3 = 1.11 texels in the second case to 26 / 13 = 2 in the third.
    // The last two cases start left of or above the frame, and the last also ends to the right of
    // it at 18.1.
    for (const Case& c : {Case{24, 20, 1.3f, 0.4f, 14.8f, 15.4f}, Case{17, 17, 0.6f, 1.7f, 15.9f, 15.8f},
                          Case{26, 26, 1.25f, 2.75f, 14.25f, 15.75f}, Case{30, 18, -3.2f, 4.1f, 12.3f, 14.2f},
                          Case{22, 31, 2.45f, -2.6f, 18.1f, 13.9f}}) {
        SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " onto " << c.x0 << ", " << c.y0 << " .. " << c.x1
                                        << ", " << c.y1);
        const Picture texels = fixture(c.tw, c.th, 31);
        auto picture = upload(texels, c.tw, c.th);
        ObjectConstant constants = pixelProjection(W, H);
        constants.alpha = 0.8f;
        constants.blend = 0;
        auto draw = [&](PixelShader& shader) {
            VertexListQuadPosUv list;
            // Written out because addQuad takes whole pixels, and the fractions are what moves the
            // samples off the texel centres.
            list.vertices.push_back({c.x0, c.y0, 0.5f, 0, 0, 0.9f, 0});
            list.vertices.push_back({c.x1, c.y0, 0.5f, 1, 0, 0.9f, 0});
            list.vertices.push_back({c.x1, c.y1, 0.5f, 1, 1, 0.9f, 0});
            list.vertices.push_back({c.x0, c.y1, 0.5f, 0, 1, 0.9f, 0});
            return drawWithShader(shader, background, list, constants, picture.get(), frameCopy.get());
        };
        const Picture grid = draw(shaders.objectOverGridShaders[3]);
        EXPECT_NE(grid, background);
        // Compared with a tolerance, unlike the mode zero pairs, because the taps reach the grid's
        // result through different sums.
        EXPECT_TRUE(TestKit::nearPicture(draw(shaders.objectOverTapShader), grid, W, 1e-3f));
        EXPECT_TRUE(TestKit::nearPicture(draw(shaders.objectTapShader), draw(shaders.objectGridShaders[3]), W, 1e-3f));
        for (int axis = 0; axis < 2; ++axis) {
            const Picture line = draw(shaders.objectOverGridShaders[1 + axis]);
            // The one-axis grids must differ from the 2 x 2 grid; otherwise the next check could
            // not tell a line tap shader from the full one.
            EXPECT_NE(line, grid) << "axis " << axis;
            EXPECT_TRUE(TestKit::nearPicture(draw(shaders.objectOverLineTapShaders[axis]), line, W, 1e-3f))
                << "axis " << axis;
        }
    }
}

TEST_F(ObjectShaderTest, PixelComputeShadersFollowThePixelRule)
{
    const int w = 4, h = 3;
    const Picture start = fixture(w, h, 41), other = fixture(w, h, 42);
    auto dst = upload(start, w, h);
    auto src = upload(other, w, h);
    // Follows dst through the operations one by one. Copies within dst read what earlier
    // operations left there, so the order of the list matters.
    Picture model = start;
    // Each mode adds its own term to d * (1 - alpha). Mode 1 thereby comes to d + c for colour:
    // with d = 0.4, c = 0.3 and alpha 0.5 it is 0.2 + 0.5 = 0.7. Mode 2 comes to d - c, and mode 3
    // mixes d with d * c. Any other number, such as -1 or 7, replaces the pixel.
    auto blendPixel = [](const Pixel& d, const Pixel& c, int blend) {
        Pixel under = {d[0] * (1 - c[3]), d[1] * (1 - c[3]), d[2] * (1 - c[3]), d[3] * (1 - c[3])};
        Pixel add;
        switch (blend) {
        case 0: add = c; break;
        case 1: add = {d[0] * c[3] + c[0], d[1] * c[3] + c[1], d[2] * c[3] + c[2], c[3]}; break;
        case 2: add = {d[0] * c[3] - c[0], d[1] * c[3] - c[1], d[2] * c[3] - c[2], c[3]}; break;
        case 3: add = {d[0] * c[0], d[1] * c[1], d[2] * c[2], c[3]}; break;
        default: return FrameModel::half(c);
        }
        return FrameModel::half({under[0] + add[0], under[1] + add[1], under[2] + add[2], under[3] + add[3]});
    };
    struct Op {
        int kind; // 0 put, 1 copy within dst, 2 copy from src
        int dx, dy, sx, sy, blend;
    };
    const Pixel color = {0.3f, 0.2f, 0.1f, 0.5f};
    // The put with mode 7 replaces pixel (2, 2), so the later copy from there must find the new
    // colour. The copy from x = -1 with mode -1 writes zeros instead of skipping its target.
    const std::vector<Op> ops = {
        {0, 1, 1, 0, 0, -1}, {0, 2, 1, 0, 0, 0}, {0, 3, 1, 0, 0, 1}, {0, 0, 2, 0, 0, 2}, {0, 1, 2, 0, 0, 3},
        {0, 2, 2, 0, 0, 7},  {0, 9, 1, 0, 0, 0}, // outside: nothing
        {1, 0, 0, 3, 2, 0},  {1, 1, 0, 2, 2, -1}, {1, 2, 0, -1, 0, -1}, // a source outside reads zero
        {2, 3, 0, 1, 1, 1},  {2, 3, 2, 0, 0, 3},  {2, -1, 0, 0, 0, 0},
    };
    ConstantBufferCommon constants;
    ConstantBufferCommon::create(constants, nullptr, 32);
    for (const Op& op : ops) {
        // Cleared for each operation because the two layouts differ: a put has the colour in the
        // first 16 bytes and three integers after it, a copy has five integers from the start.
        uint8_t bytes[32] = {};
        int32_t ints[3];
        if (op.kind == 0) {
            std::memcpy(bytes, color.data(), 16);
            ints[0] = op.dx, ints[1] = op.dy, ints[2] = op.blend;
            std::memcpy(bytes + 16, ints, 12);
        } else {
            int32_t fields[5] = {op.dx, op.dy, op.sx, op.sy, op.blend};
            std::memcpy(bytes, fields, 20);
        }
        constants.update(bytes);
        Platform::Gpu::Buffer* buffer = constants.buffer.get();
        d3d->context->setConstantBuffers(Platform::Gpu::Stage::Compute, 0, 1, &buffer);
        d3d->setComputeUnorderedAccessView(0, *dst);
        d3d->setComputeUnorderedAccessView(1, *src);
        ComputeShader& shader = op.kind == 0   ? shaders->putPixelShader
                                : op.kind == 1 ? shaders->copyPixelShader
                                               : shaders->copyPixelFromShader;
        shader.dispatch(1, 1, 1);
        // The shader has already been dispatched at this point. Leaving the model alone makes the
        // final comparison show any write that landed inside the picture after all.
        if (op.dx < 0 || op.dy < 0 || op.dx >= w || op.dy >= h)
            continue;
        const bool inside = op.sx >= 0 && op.sy >= 0 && op.sx < w && op.sy < h;
        // A put ignores the source fields. A copy takes its pixel from the model as it stands now
        // or from the second picture, and zero if the source lies outside.
        const Pixel c = op.kind == 0 ? color
                        : !inside    ? Pixel{0, 0, 0, 0}
                        : op.kind == 1 ? model[size_t(op.sy) * w + op.sx]
                                       : other[size_t(op.sy) * w + op.sx];
        Pixel& d = model[size_t(op.dy) * w + op.dx];
        d = blendPixel(d, c, op.blend);
    }
    // Releases both pictures from the compute stage before dst is read back.
    Platform::Gpu::View* none[2] = {nullptr, nullptr};
    d3d->context->setComputeUnorderedAccessViews(0, 2, none);
    // One comparison after all operations is enough, since pixels that no operation names must
    // still hold their starting values.
    EXPECT_TRUE(TestKit::nearPicture(download(*dst), model, w, 2e-3f));
}
