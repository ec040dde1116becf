/*
 * Supplies one project in two forms: build() sets up a model through the model's own calls, and
 * the text helpers write the section format by hand. Objects and effects are put together as LF
 * text, and the conversion to CRLF comes last, so edits made on the way match a plain "\n".
 * build() and the golden file belong together: a change to what one holds needs the same change in
 * the other.
 */
#pragma once
// The project file tests' fixture: a project of two scenes built in memory,
// and project texts of one scene made of object sections.
#include "core/event_service.h"
#include "core/file.h"
#include "core/report.h"
#include "core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "project/files/file_path_rebase.h"
#include "project/files/project_file_lines.h"
#include "tests/project/project_file_fuzz.h"
#include "tests/project/project_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"
#include "effect/kept_effect.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace ProjectFileTestKit {

using namespace ProjectTest;
using Edit::Project;
using TestKit::crOnly;
using TestKit::replacing;
using TestKit::utf16;

inline const std::string golden = std::string(VELMORA_PROJECT_TEST_DATA) + "/golden_project.vmp2";

inline std::wstring wide(const std::string& path)
{
    return System::utf8ToWide(path);
}

// A project file of one scene and the given object sections (CRLF added).
inline std::string projectText(const std::string& objects, const std::string& scene = "video.width=64\nvideo.height=48\n")
{
    // The scene argument replaces both size keys at once, so passing only "video.width=64\n" gives
    // a scene without video.height. It may also bring a name or display keys, which then land
    // inside [scene.0].
    return TestKit::crlf("[project]\nfile=/p/a.vmp2\n[scene.0]\nscene=0\n" + scene + "video.rate=30\nvideo.scale=1\n" +
                         objects);
}

// Several objects may carry these same keys in one text: the reader keeps them all on layer 0,
// which the test of moved paths relies on.
inline const std::string goodObject = "layer=0\nframe=0,9\n";
inline const std::string goodEffects = "effect.name=画像ファイル\nX=3.5\n";

// Number 1 gives [1] for the object and [1.0] for its first effect. Further effects go into the
// effect text with headers of their own, such as "[1.1]", which must repeat the object's number.
inline std::string objectSections(int number, const std::string& keys, const std::string& effect = goodEffects)
{
    std::string text = "[" + std::to_string(number) + "]\n" + keys;
    // An empty effect text leaves the [n.0] section out, which gives an object without effects.
    if (!effect.empty())
        text += "[" + std::to_string(number) + ".0]\n" + effect;
    return text;
}

inline int countObjects(const Project& project)
{
    int count = 0;
    for (const auto& [id, scene] : project.scenes)
        scene->layers.forEach([&](int, const Edit::LayerObjectList& list) { count += static_cast<int>(list.objects.size()); });
    return count;
}

// Eleven objects of the root scene, object m on layer m % 3 from frame 100 m,
// each with its image effect; `change` may edit the text before CRLF is added.
inline std::string elevenObjects(const std::function<void(std::string&)>& change = nullptr)
{
    std::string objects;
    for (int m = 0; m < 11; ++m)
        objects += objectSections(m, "layer=" + std::to_string(m % 3) + "\nframe=" + std::to_string(100 * m) + "," +
                                         std::to_string(100 * m + 9) + "\n");
    std::string text = "[project]\nfile=/p/a.vmp2\n[scene.0]\nscene=0\nname=Root\nvideo.width=64\nvideo.height=48\n"
                       "video.rate=30\nvideo.scale=1\n" + objects;
    if (change)
        change(text);
    return TestKit::crlf(text);
}

class ProjectFileTest : public ModelTest {
protected:
    // Forms a name only; the test creates the file or folder itself.
    std::string path(const std::string& name) { return TestKit::tempDir() + "/" + name; }

    // Two scenes (display order other than id order), a named empty layer
    // below the last used one and one beyond it, two groups, mid points, flags.
    void build(Project& project)
    {
        project.setPath(L"/projects/demo.vmp2");
        project.currentSceneId = 2;
        auto root = project.getScene(0);
        auto intro = project.getScene(2);
        root->displayOrder = 1;
        intro->displayOrder = 0;
        intro->name = L"Intro";
        intro->width = 1280;
        intro->height = 720;
        // 30000 / 1001 is about 29.97 frames a second, a rate that survives the file only if both
        // numbers do.
        intro->videoRate = 30000;
        intro->videoScale = 1001;
        intro->audioRate = 48000;
        intro->cursorFrame = 12;
        intro->displayFrame = 3;
        intro->displayLayer = 1;
        intro->displayZoom = Edit::FrameZoom(7500);
        intro->displayCamera.target.y = 2.5f;
        intro->gridX = {10, -10};
        intro->gridWidth = 100;
        intro->tempoBpm = 128.5f;
        intro->tempoBeat = 3;
        intro->tempoOffset = 0.25f;
        // The chained assignments reach into intro as well and give it the grid values not set
        // above: its gridY becomes {16, -16} and its gridHeight 200, while its own gridX and
        // gridWidth stay.
        for (auto* scene : {root.get()}) {
            scene->width = 1920;
            scene->height = 1080;
            scene->videoRate = 30;
            scene->videoScale = 1;
            scene->audioRate = 44100;
            scene->gridX = scene->gridY = intro->gridY = {16, -16};
            scene->gridWidth = scene->gridHeight = intro->gridHeight = 200;
            scene->gridStep = intro->gridStep = 200.0f;
            scene->gridRange = intro->gridRange = 10000.0f;
            scene->tempoBpm = 120.0f;
            scene->tempoBeat = 4;
            scene->tempoOffset = 0.0f;
        }

        auto first = std::make_shared<Edit::Group>();
        auto second = std::make_shared<Edit::Group>();
        // Membership is held on both sides: the object shares ownership of its group, the group
        // keeps a plain pointer back. Setting only one side would leave the two disagreeing.
        auto join = [](const std::shared_ptr<Edit::Object>& o, const std::shared_ptr<Edit::Group>& g) {
            o->group = g;
            g->members.insert(o.get());
        };
        auto a = intro->createObject(L"画像ファイル", 0, 0, 29);
        a->effects[0]->items[0]->fromString("1.5");
        a->effects[0]->items[1]->fromString("2");
        a->effects[0]->items[2]->fromString("/media/a.png");
        // The filter goes behind the input and output the object was created with, so it is found
        // at effects[2] after reading.
        auto& blur = *a->setFilterEffect(define(L"ぼかし"));
        blur->disable = true;
        blur->items[0]->fromString("0.0,10.5,直線移動,0");
        join(a, first);
        // The layers must exist before at() names them. Objects stand on 0 and 2, so layer 1 is
        // the empty one below the last used and 5 the one beyond it.
        intro->ensureLayer(5);
        intro->layers.at(1).layer->name = L"BG";
        intro->layers.at(5).layer->name = L"beyond";
        auto b = intro->createObject(L"音声ファイル", 2, 10, 40);
        b->clipping = true;
        b->camera = false;
        b->effects[0]->items[2]->fromString("/media/b.wav");
        join(b, first);

        root->layers.at(0).layer->lock = true;
        root->layers.at(0).layer->hide = true;
        auto c = root->createObject(L"画像ファイル", 0, 100, 199);
        // Given as a scene frame but kept relative to the object's start: 110 - 100 = 10, and 125
        // - 100 = 25 for the next.
        c->addMidPoint(110);
        c->addMidPoint(125);
        // Two mid points divide the object into three spans, so the track carries four values, one
        // for each end of a span.
        c->effects[0]->items[0]->fromString("0.0,1.0,2.0,3.0,直線移動,0");
        c->effects[1]->hide = true;
        c->effects[1]->lock = true;
        join(c, second);
        root->focusObject = c;
        for (auto& [id, scene] : project.scenes)
            scene->updateLayerObject();
    }
};


} // namespace ProjectFileTestKit
