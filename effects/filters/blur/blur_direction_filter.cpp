/*
 * Blurs a picture along a straight line by drawing it once with a sampling shader. filterVideo
 * passes the item values to directionBlur, which turns length and angle into a vector, grows the
 * canvas to hold the smear and splits the vector into samples. The constants live in the shared
 * resource, so they are filled and uploaded for each call before drawing.
 */
#include "effects/filters/blur/blur_direction_filter.h"

#include "effects/filters/blur/direction_blur.ps.hlsl.h"

#include <algorithm>
#include <cmath>

namespace Effect {

using namespace FilterPass;

DirectionBlurResource::DirectionBlurResource() { load(shader, direction_blur_ps_hlsl); }

BlurDirectionFilter::BlurDirectionFilter() : ShaderFilterEffect(Name, L"ぼかし") {}

Picture BlurDirectionFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    return directionBlur(*picture, static_cast<float>(range.getValue(object)), static_cast<float>(angle.getValue(object)),
                         1.0f, fixedSize.value);
}

Picture BlurDirectionFilter::directionBlur(Media::ResourceBuffer& image, float length, float angle, float stepRatio,
                                           bool fixed)
{
    // Written as a negation so that NaN also ends here. The image belongs to the caller, so a copy
    // is returned.
    if (!(length > 0))
        return image.clone();
    const float theta = static_cast<float>(static_cast<double>(angle) * 3.14159265358979323846 / 180.0);
    const float dx = -std::sin(theta) * length, dy = std::cos(theta) * length;
    const int W = widthOf(image), H = heightOf(image);
    int outW = W, outH = H;
    if (!fixed) {
        // Both sides grow by the reach rounded up: length 10 at 45 degrees reaches 7.07 pixels,
        // which adds 8 a side, 16 in all.
        outW = W + 2 * static_cast<int>(std::ceil(std::fabs(dx)));
        outH = H + 2 * static_cast<int>(std::ceil(std::fabs(dy)));
    }
    const float reach = std::min(length, std::hypot(static_cast<float>(W), static_cast<float>(H)));
    // The count follows the length but stops at the picture's diagonal, while the vector keeps its
    // full length. A 30 x 40 picture with length 200 gets 50 samples a side, 4 pixels apart.
    const int n = std::max(5, static_cast<int>(std::ceil(reach)));

    DirectionBlurResource::Block& b = common->constants.block;
    // Half the growth, negative: 16 extra columns put output column 0 at input position -8.
    b.offset[0] = static_cast<float>(W - outW) * 0.5f;
    b.offset[1] = static_cast<float>(H - outH) * 0.5f;
    b.step[0] = dx / static_cast<float>(n);
    b.step[1] = dy / static_cast<float>(n);
    b.stepRatio = stepRatio;
    b.sampleNum = n;
    Picture out = newPicture(outW, outH);
    common->constants.upload();
    // Each pixel reads 2n + 1 texels: a long blur is drawn in bands.
    if (!drawInBands(outW, outH, 2.0 * n + 1, [&](const Media::DrawArea& band) {
            common->shader.draw(*out, image, &common->constants.buffer, nullptr, &band);
        }))
        return nullptr; // the frame stopped in the middle of the blur
    return out;
}

} // namespace Effect
