/*
 * Shows small modal dialogs whose public fields hold both the starting values and the result. Each
 * show() stops playback, logs, and then takes one of two paths. If answered() says so, an
 * installed answerer edits the fields directly, and most classes then bound or check them.
 * Otherwise rows are built from the fields, create() runs them, and the row values are copied back
 * only after it returns true, so cancelling leaves the caller's values alone. The rows are rebuilt
 * on each call, since items is cleared first.
 */
#include "ui/menus/dialogs/input_dialog.h"

#include "core/log.h"
#include "core/project_bounds.h"
#include "core/static_tables.h"
#include "platform/ui/dialog_window.h"
#include "project/model/frame_rate.h"
#include "ui/menus/dialog.h"
#include "ui/menus/modal_point.h"
#include "ui/window/number_text.h"

#include <algorithm>
#include <cmath>

namespace Dialog {

namespace Bounds = System::Bounds;

namespace {

// Whether an answerer stands in for the person: installed for the dialog
// while no test driver works the real one.
bool answered(const char* name)
{
    // A driver works the real controls, so its presence rules out the shortcut and the rows must
    // be built.
    if (Platform::Ui::hasDialogDriver())
        return false;
    Platform::Ui::ModalPoint point;
    point.kind = Platform::Ui::ModalKind::Dialog;
    point.name = name;
    return !Platform::Ui::personAnswers(point);
}

// Strips plain spaces from both ends; tabs and other blanks stay. For "  12 " the first kept index
// is 2 and the last is 3, so two characters are taken from index 2.
std::wstring trimBlanks(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L' ');
    // Empty or all-space text has no first character to start from, and substr() would throw on
    // npos.
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

} // namespace

// ---- scene ----

SceneDialog::SceneDialog() : DialogTemplate(L"", "SceneDialog") {}

// The with... flags choose the rows. A row that was not asked for stays a null pointer, and its
// value passes through a confirmed dialog unchanged.
bool SceneDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::SceneDialog::show", L"%s", translateDialog(title).c_str());
    Edit::SceneSettings& v = values;
    if (answered("SceneDialog")) {
        if (!askPerson(*this, "SceneDialog", translateDialog(title)))
            return false;
        // An answerer writes the fields without passing the rows' limits, so they are bounded here
        // whatever the with... flags say. A width of 20 becomes 32.
        v.width = std::clamp(v.width, 32, Bounds::SceneSideMax);
        v.height = std::clamp(v.height, 32, Bounds::SceneSideMax);
        // Rate and scale form a fraction, so each is kept at 1 or more and the division never
        // meets a zero.
        v.videoRate = std::max(v.videoRate, 1);
        v.videoScale = std::max(v.videoScale, 1);
        v.audioRate = std::clamp(v.audioRate, 1, Bounds::AudioRateMax);
        // An answerer's long name is cut to its first NameLength characters, where the row has a
        // length check instead.
        if (v.name.size() > size_t(Bounds::NameLength))
            v.name.resize(size_t(Bounds::NameLength));
        return true;
    }
    caption = title;
    items.clear();
    DialogItemText* nameRow = withName ? addItem<DialogItemText>(L"名前", v.name, true) : nullptr;
    if (nameRow)
        nameRow->check = Rule::lengthCheck(size_t(Bounds::NameLength), NameTooLong);
    DialogItemImageSize* sizeRow =
        withSize ? addItem<DialogItemImageSize>(L"解像度", v.width, v.height, 32, Bounds::SceneSideMax) : nullptr;
    // The row edits the rate and scale pair as a single number; setFrameRateValue turns the number
    // back into a pair after OK.
    DialogItemNumber* rateRow =
        withRate ? addItem<DialogItemNumber>(L"フレームレート", Edit::getFrameRateValue(v.videoRate, v.videoScale),
                                             0.001, 1000.0)
                 : nullptr;
    DialogItemInteger* audioRow =
        withAudio ? addItem<DialogItemInteger>(L"サンプリングレート", v.audioRate, 1, Bounds::AudioRateMax) : nullptr;
    // Nothing has been written to values yet, so returning here keeps the caller's settings.
    if (!create(0))
        return false;
    if (nameRow)
        v.name = nameRow->value;
    if (sizeRow) {
        v.width = sizeRow->imageWidth;
        v.height = sizeRow->imageHeight;
    }
    if (rateRow)
        Edit::setFrameRateValue(v.videoRate, v.videoScale, rateRow->value);
    if (audioRow)
        v.audioRate = audioRow->value;
    return true;
}

void SceneDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<SceneDialog>("SceneDialog", std::move(answerer));
}

// ---- one text ----

InputStringDialog::InputStringDialog() : DialogTemplate(L"", "InputStringDialog") {}

bool InputStringDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::InputStringDialog::show", L"%s", translateDialog(title).c_str());
    // Too long an answer is not cut as a scene name is: it counts as a cancel, though text still
    // holds it. With maxLength 5, five characters give true and six give false.
    if (answered("InputStringDialog"))
        // A stand-in's answer passes the bound the row would have applied.
        return askPerson(*this, "InputStringDialog", translateDialog(title)) &&
               (maxLength == 0 || text.size() <= maxLength);
    caption = title;
    items.clear();
    auto* row = addItem<DialogItemText>(label, text, required);
    // A maxLength of 0 leaves the row without a length check. The general name hint serves when
    // the caller gave no tooLong text.
    if (maxLength)
        row->check = Rule::lengthCheck(maxLength, tooLong ? tooLong : NameTooLong);
    if (!create(0))
        return false;
    text = row->value;
    return true;
}

void InputStringDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<InputStringDialog>("InputStringDialog", std::move(answerer));
}

// ---- a name, and a name with its label ----

InputNameDialog::InputNameDialog() : DialogTemplate(L"", "InputNameDialog") {}

bool InputNameDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::InputNameDialog::show", L"%s", translateDialog(title).c_str());
    // Emptiness is tested apart from isName, so the outcome does not hang on how that rule treats
    // an empty string.
    if (answered("InputNameDialog"))
        // A stand-in's answer passes the rule the row would have applied.
        return askPerson(*this, "InputNameDialog", translateDialog(title)) && !name.empty() &&
               Rule::isName(name);
    caption = title;
    items.clear();
    auto* row = addItem<DialogItemNameText>(label, name);
    if (!create(0))
        return false;
    name = row->value;
    return true;
}

void InputNameDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<InputNameDialog>("InputNameDialog", std::move(answerer));
}

InputNameLabelDialog::InputNameLabelDialog() : DialogTemplate(L"", "InputNameLabelDialog") {}

// Unlike its neighbours, this dialog logs its title and hands it to askPerson without
// translateDialog, because the caller supplies the finished caption.
bool InputNameLabelDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::InputNameLabelDialog::show", L"%s", title.c_str());
    if (answered("InputNameLabelDialog"))
        return askPerson(*this, "InputNameLabelDialog", title);
    caption = title;
    items.clear();
    auto* nameRow = addItem<DialogItemNameText>(nameLabel, name);
    auto* labelRow = addItem<DialogItemNameComboBox>(L"ラベル", label, labels);
    if (!create(0))
        return false;
    name = nameRow->value;
    label = labelRow->value;
    return true;
}

void InputNameLabelDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<InputNameLabelDialog>("InputNameLabelDialog", std::move(answerer));
}

// ---- frame length ----

FrameLengthDialog::FrameLengthDialog() : DialogTemplate(L"", "FrameLengthDialog") {}

// At 30000/1001, 10 seconds come to 299.7 and give 300 frames. The range is tested while the count
// is still a double, because casting a value beyond int is undefined. NaN needs its own test, as
// it fails both comparisons.
int FrameLengthDialog::secondsToFrames(double value) const
{
    const double frameCount = std::round(value * videoRate / std::max(videoScale, 1));
    if (std::isnan(frameCount) || frameCount <= minimum)
        return minimum;
    return frameCount >= maximum ? maximum : static_cast<int>(frameCount);
}

// The inverse of secondsToFrames without its rounding or limits: 45 frames at 30/1 give 1.5. The
// cast comes first so that count times scale is computed in double and cannot overflow int. A rate
// of 0 or less gives 0.
double FrameLengthDialog::framesToSeconds(int count) const
{
    return videoRate > 0 ? static_cast<double>(count) * std::max(videoScale, 1) / videoRate : 0.0;
}

// With the default maximum of 2000000000 at 30/1 this is about 66666666.7 seconds. A rate of 0 or
// less gives 0, which leaves the seconds row the single value 0.
double FrameLengthDialog::secondsLimit() const
{
    return videoRate > 0 ? static_cast<double>(maximum) * std::max(videoScale, 1) / videoRate : 0.0;
}

bool FrameLengthDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::FrameLengthDialog::show", L"%s", translateDialog(title).c_str());
    // Both fields are set before the fork, so an answerer sees the current length in seconds and
    // must set secondsTyped itself for its seconds to count.
    seconds = framesToSeconds(frames);
    secondsTyped = false;
    if (answered("FrameLengthDialog")) {
        if (!askPerson(*this, "FrameLengthDialog", translateDialog(title)))
            return false;
        // Only one of the two answers is used: seconds when secondsTyped is set, otherwise frames,
        // each held to the range.
        frames = secondsTyped ? secondsToFrames(seconds) : std::clamp(frames, minimum, maximum);
        return true;
    }
    caption = title;
    items.clear();
    // With the remembered texts empty, the first text found in the frames row counts as a change.
    // That lets procMessage fill the seconds row, which is built with 0.0.
    lastFramesText.clear();
    lastSecondsText.clear();
    framesRow = nullptr;
    secondsRow = addItem<DialogItemNumber>(SecondsLabel, 0.0, 0.0, secondsLimit());
    framesRow = addItem<DialogItemInteger>(FramesLabel, frames, minimum, maximum);
    // No OK button although there are two rows: Enter submits, the dialog opens at the pointer.
    buttonMode = 2;
    // procMessage uses the two members while create() runs. They are dropped afterwards, and the
    // local pointer keeps the frames row within reach for its value.
    const bool ok = create(0);
    DialogItemInteger* row = framesRow;
    framesRow = nullptr;
    secondsRow = nullptr;
    if (!ok)
        return false;
    // The seconds row is not read here: what was typed there has already reached the frames row
    // through procMessage.
    frames = row->value;
    return true;
}

// Each field follows what was typed into the other: one round, as setting a
// field's text raises the change again with both texts then as stored.
bool FrameLengthDialog::procMessage(DialogHandle, const DialogEvent& event)
{
    // Only text changes matter. The event does not say which row changed, so both texts are
    // compared with the remembered ones.
    if (event.kind != DialogEvent::Command || event.code != DialogEvent::TextUpdate)
        return false;
    ControlHandle framesControl = framesRow ? framesRow->hwnd : nullptr;
    ControlHandle secondsControl = secondsRow ? secondsRow->hwnd : nullptr;
    const std::wstring framesText = trimBlanks(Platform::Ui::controlText(framesControl));
    const bool framesChanged = framesText != lastFramesText;
    lastFramesText = framesText;
    const std::wstring secondsText = trimBlanks(Platform::Ui::controlText(secondsControl));
    const bool secondsChanged = secondsText != lastSecondsText;
    lastSecondsText = secondsText;
    if (!framesChanged && !secondsChanged)
        return false;
    // Only the seconds text changed. If both differ, the frames text wins and the seconds are
    // rewritten from it.
    if (!framesChanged) {
        double typed = 0.0;
        if (Window::NumberText::parseNumber(secondsText, typed)) {
            // At 30/1, 2.5 seconds show 75 frames. The count is not held to minimum and maximum as
            // in secondsToFrames, so the row shows what the seconds really amount to. The 1e18
            // limit keeps the cast within long long.
            const double count = std::round(double(videoRate) * typed / std::max(videoScale, 1));
            // Beyond the integer range the frames field shows nothing: its own check refuses that.
            lastFramesText = std::isfinite(count) && std::fabs(count) < 1e18
                                 ? std::to_wstring(static_cast<long long>(count))
                                 : std::wstring();
        } else {
            // Seconds that cannot be read empty the frames field, so no stale count is left to be
            // submitted.
            lastFramesText.clear();
        }
        // The remembered text must be set before this call; otherwise the resulting event would
        // look like typing and start a conversion back.
        Platform::Ui::setControlText(framesControl, lastFramesText);
        return false;
    }
    // At 30/1, 45 frames show 1.5 seconds. Rounding in the shown seconds does not flow back, so
    // the typed count stays exact. An unreadable count or a rate of 0 or less empties the seconds
    // field.
    int typed = 0;
    if (Window::NumberText::parseInteger(framesText, typed) && videoRate > 0)
        lastSecondsText = Rule::formatNumber(double(std::max(videoScale, 1)) * typed / videoRate);
    else
        lastSecondsText.clear();
    Platform::Ui::setControlText(secondsControl, lastSecondsText);
    return false;
}

void FrameLengthDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<FrameLengthDialog>("FrameLengthDialog", std::move(answerer));
}

// ---- one number ----

InputNumberDialog::InputNumberDialog() : DialogTemplate(L"", "InputNumberDialog") {}

bool InputNumberDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::InputNumberDialog::show", L"%s", translateDialog(title).c_str());
    if (answered("InputNumberDialog")) {
        if (!askPerson(*this, "InputNumberDialog", translateDialog(title)))
            return false;
        // std::clamp would pass NaN through, so it becomes the minimum first. The caller must keep
        // minimum at or below maximum, as clamp requires.
        value = std::isnan(value) ? minimum : std::clamp(value, minimum, maximum);
        return true;
    }
    caption = title;
    items.clear();
    auto* row = addItem<DialogItemNumber>(label, value, minimum, maximum);
    if (!create(0))
        return false;
    value = row->value;
    return true;
}

void InputNumberDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<InputNumberDialog>("InputNumberDialog", std::move(answerer));
}

// ---- one integer ----

InputIntegerDialog::InputIntegerDialog() : DialogTemplate(L"", "InputIntegerDialog") {}

bool InputIntegerDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::InputIntegerDialog::show", L"%s", translateDialog(title).c_str());
    if (answered("InputIntegerDialog")) {
        if (!askPerson(*this, "InputIntegerDialog", translateDialog(title)))
            return false;
        // The answerer's value is held to the row's range; minimum must not exceed maximum.
        value = std::clamp(value, minimum, maximum);
        return true;
    }
    caption = title;
    items.clear();
    auto* row = addItem<DialogItemInteger>(label, value, minimum, maximum);
    if (!create(0, static_cast<DialogHandle>(owner)))
        return false;
    value = row->value;
    return true;
}

void InputIntegerDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<InputIntegerDialog>("InputIntegerDialog", std::move(answerer));
}

// ---- AVI formats ----

AviFileSaveDialog::AviFileSaveDialog() : DialogTemplate(L"", "AviFileSaveDialog") {}

bool AviFileSaveDialog::show()
{
    stopPlayback();
    System::Log::info("Dialog::AviFileSaveDialog::show", L"Video: %s / Audio: %s", videoType.c_str(),
                      audioType.c_str());
    // This dialog has no title field, so the answerer is asked with an empty one, and its two type
    // names are taken as given.
    if (answered("AviFileSaveDialog"))
        return askPerson(*this, "AviFileSaveDialog", std::wstring());
    items.clear();
    auto* video = addItem<DialogItemListBox>(L"Video", 0);
    for (const wchar_t* type : Tables::aviVideoTypeNames)
        video->addString(type);
    // Selection goes by name, so the choices must be added before it.
    video->selectString(videoType);
    auto* audio = addItem<DialogItemListBox>(L"Audio", 0);
    for (const wchar_t* type : Tables::aviAudioTypeNames)
        audio->addString(type);
    audio->selectString(audioType);
    if (!create(0, static_cast<DialogHandle>(owner)))
        return false;
    // A negative index or one past the choices gives an empty name instead of reading outside the
    // list.
    auto chosen = [](const DialogItemListBox* row) {
        return row->index >= 0 && size_t(row->index) < row->choices.size() ? row->choices[size_t(row->index)]
                                                                             : std::wstring();
    };
    videoType = chosen(video);
    audioType = chosen(audio);
    return true;
}

void AviFileSaveDialog::setAnswerer(Answerer answerer)
{
    setDialogAnswerer<AviFileSaveDialog>("AviFileSaveDialog", std::move(answerer));
}

} // namespace Dialog
