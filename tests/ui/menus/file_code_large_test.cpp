// A project whose effect this build does not know holds one value of 50 MB:
// it opens, is saved back byte for byte, and the code in it the user refused
// stays refused when it comes back by another road.
#include "tests/ui/menus/file_code_fixture.h"

using namespace FileCodeTest;

namespace {

// About bytes of script text with no block, then the block, then more text:
// one line, as a file's value is.
std::string largeValue(size_t bytes, const std::string& block)
{
    const std::string unit = "local v = obj.track0 * 2 + math.sin(obj.time) ; obj.effect(\"blur\", \"size\", v) ";
    std::string value;
    value.reserve(bytes + block.size() + unit.size());
    while (value.size() < bytes / 2)
        value += unit;
    value += block;
    while (value.size() < bytes)
        value += unit;
    return value;
}

} // namespace

// The value holds a text block past the bound of a text item, which the open
// once took for a text item's value and ended the program with ("text is too
// long"). Refused at the question, Ctrl+S writes its section back as it was,
// and the block dropped on the timeline in a text file the user allows does
// not run.
TEST_F(FileCode, AFiftyMegabyteValueOfAnUnknownEffectOpensIsSavedWholeAndItsRefusedBlockStaysRefused)
{
    const std::string block = "<?" + TestKit::luaAppendTo(marker) + "?>";
    const std::string value = largeValue(50u << 20, block);
    const std::string section = "[0.2]\r\neffect.name=この版にない効果\r\nvalue=" + value + "\r\n";
    const std::string text = projectText("A") + section;
    const std::string project = write("large.vmp2", text);
    openAllowedProject();
    asked.clear();

    ASSERT_TRUE(edit->loadProject(wide(project), false, true));
    ASSERT_EQ(asked.size(), 1u) << "the project's code was not asked about";
    EXPECT_EQ(asked[0].file, wide(project));
    EXPECT_FALSE(asked[0].markerWhileAsked);
    const std::shared_ptr<Edit::Object> object = scene().getLayer(0).objects.front();
    ASSERT_EQ(object->effects.size(), 3u);
    auto* kept = dynamic_cast<const Effect::KeptEffect*>(object->effects[2].get());
    ASSERT_TRUE(kept) << "the unknown effect was not kept";
    ASSERT_EQ(kept->storedLines().size(), 1u);
    EXPECT_TRUE(kept->storedLines()[0].second == value) << "the value was not kept whole";

    // Saved over its file: the kept section's bytes as they were.
    const fs::file_time_type read = fs::last_write_time(project);
    undo->modified = true;
    Input::keyClick('S', Input::Control);
    Input::wait(50);
    ASSERT_NE(fs::last_write_time(project), read) << "Ctrl+S did not save";
    const std::string saved = TestKit::readFile(project);
    EXPECT_NE(saved.find(section), std::string::npos) << "the kept section was not written back byte for byte";

    // The block, as another editor copied it out of the file, allowed as the user's own file.
    const std::string copied = write("copied.txt", block);
    yesTo = {wide(copied)};
    asked.clear();
    timeline->updateView(-1);
    const Window::Rect& view = timeline->objectView->rect;
    const int row = timeline->view.metrics.layerHeight;
    ASSERT_TRUE(Input::dropFiles({wide(copied)}, view.x + int(timeline->view.pixelOf(0)) + 4,
                                 view.y + (2 - scene().displayLayer) * row + row / 2));
    Input::wait(20);
    ASSERT_EQ(asked.size(), 1u) << "the copied file was not asked about";
    ASSERT_FALSE(scene().getLayer(2).objects.empty()) << "the copied file was not placed";
    ASSERT_TRUE(renderFrame());
    Ui::processMessagesUntil([] { return false; }, 200);
    EXPECT_FALSE(markerExists()) << "the block refused in the large value ran";
}
