// The lines of an effect kept while its script is missing, as a project file
// gives them, through the edits of the object's sections (a mid-point added at
// a frame's values and one removed, a split): whatever the line, the edits end,
// a line they change reads back as a number line the edits follow, and an
// object holding a value of unknown form is left as it was.
#include "effect/kept_effect.h"
#include "project/model/scene.h"
#include "tests/fuzz/effect_item_sample.h"
#include "tests/fuzz/fuzz_target.h"

#include <exception>
#include <string>
#include <vector>

namespace {

std::string linesOf(const Effect::KeptEffect& kept)
{
    std::string text;
    for (const auto& [key, value] : kept.storedLines())
        text += key + "=" + value + "\n";
    return text;
}

} // namespace

FUZZ_TARGET(kept_lines)
{
    Fuzz::startEffectServices();
    Fuzz::Input in(data, size);
    const int length = 2 + in.byte() * 4;
    const int at = in.byte() % (length + 1);
    const int cut = 1 + in.byte() % length;
    // Two lines, split at the first line feed.
    const std::string text(in.restText());
    const size_t feed = text.find('\n');
    Effect::KeptEffect::Lines lines = {{"a", text.substr(0, feed)}};
    if (feed != std::string::npos)
        lines.emplace_back("b", text.substr(feed + 1));

    auto kept = std::make_shared<Effect::KeptEffect>("gone", Effect::EffectType::Filter, Effect::MediaType::Video,
                                                     Effect::MediaType::Video);
    kept->setLines(lines);
    const bool refuses = Effect::holdsUnknownNumber(*kept);
    auto object = Fuzz::makeObject(0, length, {length / 2});
    object->effects = {kept};
    Edit::Scene scene(0, 0);
    Edit::Object left, right;
    try {
        const Edit::EffectManager::ValueMap values = object->getValuesAtFrame(&scene, *object, at, false);
        object->addMidPoint(at, &values);
        object->removeMidPoint(1);
        object->splitAt(cut, left, right, scene);
    } catch (const std::exception&) {
        // A list of no values is refused by the item's own check.
    }
    if (refuses) {
        if (kept->storedLines() != lines || object->midPoints != std::vector<int>{length / 2} || !left.effects.empty())
            Fuzz::fail("an object holding a value of unknown form changed:\n" + linesOf(*kept));
        return;
    }
    for (const Edit::Object* piece : {object.get(), &left, &right})
        for (const auto& effect : piece->effects) {
            const auto& edited = dynamic_cast<const Effect::KeptEffect&>(*effect);
            for (size_t i = 0; i < lines.size(); ++i)
                if (edited.storedLines()[i].second != lines[i].second &&
                    !Effect::KeptEffect::followsEdits(edited.storedLines()[i].second))
                    Fuzz::fail("\"" + lines[i].second + "\" became \"" + edited.storedLines()[i].second + "\"");
        }
}
